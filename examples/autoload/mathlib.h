/* What MATHLIB exports. */
#ifndef MATHLIB_H
#define MATHLIB_H

extern int mathlib_calls;
int mathlib_square(int x);
int mathlib_sum_of_squares(int a, int b);

#endif

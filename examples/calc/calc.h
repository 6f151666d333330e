/* The parts of CALC, shared by its C files. */
#ifndef CALC_H
#define CALC_H

/* CALCOPS.C */
int calc_divide(int a, int b);
int calc_remainder(int a, int b);
long long calc_power(long long base, int exponent);
void calc_show_factorials(int last);

/* CALCASM.ASM */
int calc_gcd(int a, int b);
void calc_banner(const char* text);

#endif

/* MATHLIB, the library half of the auto-load example: a module that other
   modules name in their MODULE line. hlmrun (like the server) loads it
   before them and runs its start procedure first; its exit procedure runs
   after theirs. It exports two functions and one data object. */
#include <stdio.h>
#include <stdlib.h>

int mathlib_calls;

int mathlib_square(int x)
{
    ++mathlib_calls;
    return x * x;
}

int mathlib_sum_of_squares(int a, int b)
{
    return mathlib_square(a) + mathlib_square(b);
}

static void unloaded(void)
{
    printf("mathlib: unloaded after %d call(s)\n", mathlib_calls);
}

int main(void)
{
    printf("mathlib: loaded\n");
    atexit(unloaded);
    return 0;
}

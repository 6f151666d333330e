/* CALC's arithmetic: 32-bit division, and 64-bit products, quotients and
   remainders, which gcc and clang compile into calls of the kit's helper
   object HLMRT.OBJ (__divdi3, __udivdi3, __umoddi3, ...). */
#include <stdio.h>

#include "calc.h"

int calc_divide(int a, int b)
{
    return a / b;
}

int calc_remainder(int a, int b)
{
    return a % b;
}

long long calc_power(long long base, int exponent)
{
    long long result = 1;
    while (exponent-- > 0)
        result *= base;
    return result;
}

/* n! for n up to `last` (20! is the largest that fits in 64 bits), with
   its quotient and remainder by 1000000007, both computed in 64 bits. */
void calc_show_factorials(int last)
{
    unsigned long long factorial = 1;
    int n;
    for (n = 1; n <= last; n++)
        factorial *= (unsigned long long)n;
    printf("%d! = %llu\n", last, factorial);
    printf("%d! / 1000000007 = %llu, remainder %llu\n", last, factorial / 1000000007ULL,
           factorial % 1000000007ULL);
    printf("-%d! / 3 = %lld\n", last, -(long long)factorial / 3);
}

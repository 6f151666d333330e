/* CALC, an example module of two C files and one nasm file. Its start
   procedure evaluates the expression on its command line, if any, and shows
   64-bit arithmetic; other modules (or hlmrun --call) call calc_eval:

     hlmrun CALC.HLM 6 '*' 7
     hlmrun --call calc_eval 6 '*' 7 -- CALC.HLM

   Operators: + - * / % (32-bit), ^ (power, 64-bit), g (greatest common
   divisor, in CALCASM.ASM). A division by zero faults, as C code on the
   server would: hlmrun reports the fault in calc_divide. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "calc.h"

static int evaluations;

int calc_eval(int a, const char *op, int b)
{
    ++evaluations;
    switch (op[0]) {
    case '+': return a + b;
    case '-': return a - b;
    case '*': return a * b;
    case '/': return calc_divide(a, b);
    case '%': return calc_remainder(a, b);
    case '^': return (int)calc_power(a, b);
    case 'g': return calc_gcd(a, b);
    default:
        printf("calc: unknown operator %s\n", op);
        return 0;
    }
}

int calc_evaluations(void)
{
    return evaluations;
}

static void report(void)
{
    printf("calc: %d evaluation(s)\n", evaluations);
}

int main(int argc, char **argv)
{
    calc_banner("calc ready");
    atexit(report);
    if (argc == 4) {
        int a = atoi(argv[1]), b = atoi(argv[3]);
        printf("%d %s %d = %d\n", a, argv[2], b, calc_eval(a, argv[2], b));
    } else if (argc != 1) {
        printf("usage: CALC [A OP B]\n");
        return 1;
    }
    calc_show_factorials(20);
    return 0;
}

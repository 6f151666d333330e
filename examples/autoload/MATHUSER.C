/* MATHUSER, the user half of the auto-load example: it imports MATHLIB's
   exports (named in MATHUSER.DEF's IMPORT line) and names MathLib in its
   MODULE line, so MATHLIB.HLM is loaded first and the imports bind to it. */
#include <stdio.h>
#include <stdlib.h>

#include "mathlib.h"

static void goodbye(void)
{
    printf("mathuser: unloaded\n");
}

int main(int argc, char **argv)
{
    int i;
    printf("mathuser: loaded\n");
    for (i = 1; i < argc; i++) {
        int x = atoi(argv[i]);
        printf("mathuser: %d squared is %d\n", x, mathlib_square(x));
    }
    printf("mathuser: 3^2 + 4^2 = %d\n", mathlib_sum_of_squares(3, 4));
    printf("mathuser: mathlib counted %d call(s)\n", mathlib_calls);
    atexit(goodbye);
    return 0;
}

/* A module using the parts of the C library that end or leave a function
 * early: setjmp and longjmp (through nested calls, with a value of 0
 * turned into 1, and _setjmp), assert (passing, and failing with its
 * message), and abort. The first argument picks what it does, so the test
 * runs one module several ways. */
#include <assert.h>
#include <setjmp.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static jmp_buf back;
static int depth;

static void descend(int levels, int value) {
    if (levels < 0) return;
    ++depth;
    if (levels == 0) longjmp(back, value);
    descend(levels - 1, value);
    puts("not reached");
}

/* Locals that live across the jump are volatile, as C asks. */
static void jumps(void) {
    volatile int rounds = 0;
    int got = setjmp(back);
    printf("setjmp returned %d after %d calls\n", got, depth);
    if (++rounds == 1) descend(5, 7);
    if (rounds == 2) descend(0, 0);
    jmp_buf quick;
    int again = _setjmp(quick);
    if (again == 0) longjmp(quick, 3);
    printf("_setjmp returned %d; done after %d rounds\n", again, rounds);
}

int main(int argc, char** argv) {
    const char* what = argc > 1 ? argv[1] : "";
    assert(argc >= 1);
    if (strcmp(what, "jump") == 0) jumps();
    if (strcmp(what, "assert") == 0) assert(argc == 42 && "the answer");
    if (strcmp(what, "abort") == 0) {
        printf("about to abort\n");
        abort();
    }
    printf("%s: end\n", what);
    return 0;
}

/* Function pointers and data pointers kept in the data image, a pointer to
 * code returned by code, and calls into numbers.c. */
#include "module.h"

static int add(int a, int b) { return a + b; }
static int multiply(int a, int b) { return a * b; }

int operationCalls;

struct Operation {
    const char *name;
    int (*apply)(int, int);
};

/* Not const, so the compiler cannot fold the pointers away. */
struct Operation operations[] = {{"add", add}, {"multiply", multiply}, {"subtract", subtract}};
const char *words[] = {"alpha", "beta", "gamma"};

int runOperations(int a, int b) {
    int total = 0;
    for (size_t i = 0; i < sizeof operations / sizeof operations[0]; ++i) {
        int value = operations[i].apply(a, b);
        printf("  %s: %d\n", operations[i].name, value);
        total += value;
        ++operationCalls;
    }
    return total;
}

__attribute__((noinline)) int (*pickOperation(int which))(int, int) {
    return which ? multiply : add;
}

const char *word(int i) { return words[i]; }

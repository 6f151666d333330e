/* Function pointers and data pointers kept in the data image, a pointer to
 * code returned by code, a jump table, and calls into numbers.c. */
#include "module.h"

static int add(int a, int b) { return a + b; }
static int multiply(int a, int b) { return a * b; }

int operationCalls;

struct Operation {
    const char* name;
    int (*apply)(int, int);
};

/* Not const, so the compiler cannot fold the pointers away. */
struct Operation operations[] = {{"add", add}, {"multiply", multiply}, {"subtract", subtract}};
const char* words[] = {"alpha", "beta", "gamma"};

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

__attribute__((noinline)) int (*pickOperation(int which))(int, int) { return which ? multiply : add; }

const char* word(int i) { return words[i]; }

/* Dense switches: one the compiler turns into a table of text pointers
 * (data to data), one into a jump table of code addresses (data to code). */
const char* classify(int n) {
    switch (n) {
    case 0: return "zero";
    case 1: return "one";
    case 2: return "two";
    case 3: return "three";
    case 4: return "four";
    case 5: return "five";
    case 6: return "six";
    default: return "many";
    }
}

int transform(int n, int x) {
    switch (n) {
    case 0: return x + 1;
    case 1: return x * 3;
    case 2: return x - 7;
    case 3: return x << 2;
    case 4: return x / 3;
    case 5: return x ^ 0x55;
    case 6: return -x;
    default: return 0;
    }
}

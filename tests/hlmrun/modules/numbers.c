/* Data of a second module in the same public segments as main.c's and
 * table.c's, a function the others call and point to, and a pointer in the
 * data image to a data object. */
#include "module.h"

int sharedValue = 1234;
static int localValues[4] = {10, 20, 30, 40};
int* sharedValuePointer = &sharedValue;
/* 1600 bytes of pointers: more than one object record's worth of data. */
int* manyPointers[400] = {[0 ... 399] = &sharedValue};

int subtract(int a, int b) { return a - b; }

int sumOfLocalValues(void) {
    int sum = 0;
    for (int i = 0; i < 4; ++i) sum += localValues[i];
    return sum;
}

__attribute__((noinline)) int* sharedPointer(void) { return &sharedValue; }

int pointersTo(const int* p) {
    int count = 0;
    for (int i = 0; i < 400; ++i) count += manyPointers[i] == p;
    return count;
}

/* Fills the start-up object's atexit table (32 functions): the 33rd
 * registration fails with -1, and _Stop runs the 32 last registered first. */
#include "module.h"

static void count(void) {
    if (HostCounter == 0) printf("count 31 to 1\n");
    HostCounter += 1;
}
static void first(void) { printf("registered first, runs last: HostCounter = %d\n", HostCounter); }

int main(void) {
    int failed = atexit(first);
    for (int i = 0; i < 31; ++i) failed |= atexit(count);
    printf("first 32 registered: %d\n", failed);
    printf("the 33rd: %d\n", atexit(count));
    return 0;
}

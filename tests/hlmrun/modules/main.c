/* The C test program's main file: prints its arguments, registers exit
 * functions, calls into the other files through direct calls, function
 * pointers and data pointers, checks alignment, zeroed uninitialised data and
 * the linker's end symbols at run time, and writes the host's data, which
 * the last exit function prints. With the argument "refuse" main returns 3
 * and the module does not load. */
#include "module.h"

int aligned64 __attribute__((aligned(64))) = 64;
static char zeros[3000];
static char pageAligned[100] __attribute__((aligned(4096)));
static char mainText[] = "main's own data";

static const char* yes(int condition) { return condition ? "yes" : "no"; }

/* Whether the stack was 16-byte aligned at the call of this function (the
 * compiler keeps the alignment it was called with). */
__attribute__((noinline)) static int stackAligned(void) {
    volatile char probe __attribute__((aligned(16))) = 0;
    return (runtimeAddress((const void*)&probe) & 15) == 0;
}

static void goodbye1(void) {
    printf("goodbye 1\n");
    HostCounter += 1;
    printf("HostCounter = %d\nHostMessage = \"%s\"\n", HostCounter, HostMessage);
}
static void goodbye2(void) {
    printf("goodbye 2\n");
    HostCounter += 2;
}
static void goodbye3(void) {
    printf("goodbye 3, stack aligned: %s\n", yes(stackAligned()));
    HostCounter += 3;
}

int answer(void) { return stackAligned() ? 42 : -16; }
int callsSoFar(void) { return operationCalls; }

static int allZero(const char* bytes, size_t count) {
    for (size_t i = 0; i < count; ++i)
        if (bytes[i]) return 0;
    return 1;
}

static void checkLayout(void) {
    printf("aligned(64) object at a multiple of 64: %s\n", yes((runtimeAddress(&aligned64) & 63) == 0));
    printf("aligned(4096) object at a multiple of 4096: %s\n", yes((runtimeAddress(pageAligned) & 4095) == 0));
    printf("uninitialised data is zero: %s\n",
           yes(allZero(zeros, sizeof zeros) && allZero(pageAligned, 100) && allZero(tailObject, sizeof tailObject)));
    printf("_edata and _end at one place: %s\n", yes(runtimeAddress(_edata) == runtimeAddress(_end)));
    printf("uninitialised objects below _end: %s\n",
           yes(runtimeAddress(zeros + sizeof zeros) <= runtimeAddress(_end) &&
               runtimeAddress(pageAligned + sizeof pageAligned) <= runtimeAddress(_end)));
    printf("_end right after the last data segment: %s\n",
           yes(runtimeAddress(tailObject + sizeof tailObject) == runtimeAddress(_end)));
    /* The linker added 4 bytes at _end: they belong to the data image. */
    *(volatile int*)_end = 7;
    printf("value at _end: %d\n", *(volatile int*)_end);
}

int main(int argc, char** argv) {
    printf("main: stack aligned: %s\n", yes(stackAligned()));
    printf("main: %d arguments:", argc);
    for (int i = 0; i < argc; ++i) printf(" [%s]", argv[i]);
    printf("\n");
    if (atexit(goodbye1) || atexit(goodbye2) || atexit(goodbye3)) return 9;
    if (argc > 1 && strcmp(argv[1], "refuse") == 0) {
        printf("main: refusing to load\n");
        return 3;
    }

    printf("operations on 7 and 5: %d\n", runOperations(7, 5));
    printf("picked: %d %d\n", pickOperation(0)(6, 4), pickOperation(1)(6, 4));
    printf("words: %s %s %s\n", word(0), word(1), word(2));
    printf("classify: %s %s %s\n", classify(argc), classify(6), classify(99));
    printf("transform:");
    for (int n = 0; n < 8; ++n) printf(" %d", transform(n, 30 + argc));
    printf("\n");
    printf("subtract: %d\n", subtract(50, 8));
    printf("local values of numbers.c: %d\n", sumOfLocalValues());
    printf("shared value through a pointer in data: %d, through code: %d\n", *sharedValuePointer, *sharedPointer());
    printf("pointers to the shared value: %d\n", pointersTo(&sharedValue));
    printf("same object: %s\n", yes(runtimeAddress(sharedValuePointer) == runtimeAddress(&sharedValue)));
    printf("main's text: %s (%u)\n", mainText, (unsigned)strlen(mainText));
    checkLayout();

    char* copy = malloc(32);
    strcpy(copy, "through malloc");
    puts(copy);
    free(copy);
    printf("square root of 2: %.6f, floor of 2.5: %.1f\n", sqrt(2.0), floor(2.5));

    printf("host version %d\n", HostVersion);
    HostCounter = 100;
    strcpy(HostMessage, "written by the C module");
    return 0;
}

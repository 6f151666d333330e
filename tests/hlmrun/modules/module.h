/* What the C test modules know of their host: the CoreLib and Numerix
 * imports, the start-up object's atexit and the linker's end symbols.
 * The modules are compiled freestanding: no host header is used. */
#ifndef MODULE_H
#define MODULE_H

#include <stddef.h>
#include <stdint.h>

int printf(const char* format, ...);
int puts(const char* text);
int putchar(int c);
void* memcpy(void* to, const void* from, size_t count);
void* memset(void* to, int c, size_t count);
int strcmp(const char* a, const char* b);
char* strcpy(char* to, const char* from);
size_t strlen(const char* text);
void* malloc(size_t size);
void free(void* block);
double sqrt(double x);
double floor(double x);

extern int HostCounter;
extern char HostMessage[64];
extern int HostVersion;

int atexit(void (*fn)(void));

/* The linker's end of the data image. */
extern char _edata[], _end[];

/* An address the compiler cannot reason about, so that comparisons and
 * alignment checks are made at run time on the loaded module. */
static inline uintptr_t runtimeAddress(const void* p) {
    uintptr_t value;
    __asm__("" : "=r"(value) : "0"(p));
    return value;
}

/* table.c */
int runOperations(int a, int b);
int (*pickOperation(int which))(int, int);
const char* word(int i);
const char* classify(int n);
int transform(int n, int x);
extern int operationCalls;

/* numbers.c */
extern int sharedValue;
int subtract(int a, int b);
int sumOfLocalValues(void);
int* sharedPointer(void);
int pointersTo(const int* p);
extern int* sharedValuePointer;

/* tail.c */
extern char tailObject[16];

#endif

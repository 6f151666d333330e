/* A small host library for builds without the generated table: the core
 * library's console, memory and string functions and a few math functions,
 * bound to the host C library (both sides are i386 cdecl). */
#include <ctype.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "hostlib.h"

const struct hlm_host_symbol hlm_host_symbols[] = {
    {"CORELIB", "printf", (void *)printf},
    {"CORELIB", "sprintf", (void *)sprintf},
    {"CORELIB", "snprintf", (void *)snprintf},
    {"CORELIB", "puts", (void *)puts},
    {"CORELIB", "putchar", (void *)putchar},
    {"CORELIB", "memcpy", (void *)memcpy},
    {"CORELIB", "memset", (void *)memset},
    {"CORELIB", "memmove", (void *)memmove},
    {"CORELIB", "memcmp", (void *)memcmp},
    {"CORELIB", "strlen", (void *)strlen},
    {"CORELIB", "strcmp", (void *)strcmp},
    {"CORELIB", "strncmp", (void *)strncmp},
    {"CORELIB", "strcpy", (void *)strcpy},
    {"CORELIB", "strncpy", (void *)strncpy},
    {"CORELIB", "strchr", (void *)strchr},
    {"CORELIB", "malloc", (void *)malloc},
    {"CORELIB", "calloc", (void *)calloc},
    {"CORELIB", "free", (void *)free},
    {"CORELIB", "atoi", (void *)atoi},
    {"CORELIB", "strtol", (void *)strtol},
    {"CORELIB", "isdigit", (void *)isdigit},
    {"NUMERIX", "sqrt", (void *)sqrt},
    {"NUMERIX", "floor", (void *)floor},
    {"NUMERIX", "ceil", (void *)ceil},
    {"NUMERIX", "fabs", (void *)fabs},
    {"NUMERIX", "pow", (void *)pow},
};

const unsigned hlm_host_symbol_count = sizeof hlm_host_symbols / sizeof hlm_host_symbols[0];

const char *const hlm_host_libraries[] = {"CORELIB", "NUMERIX", "TRANZ", "SERIO", "BERKNET", "DIRSVC", "SCRKIT"};
const unsigned hlm_host_library_count = sizeof hlm_host_libraries / sizeof hlm_host_libraries[0];

void (*hlmrun_exit_handler)(int status);

/* hlmrun's own CoreLib functions and data: the scanf family (bound to the
 * host's standard-conforming variants, which the host's headers select for
 * these calls), exit, the console call OutputToScreen and the data objects a
 * module may read and write. */
/* The GNU scanf treats %a as an allocation flag; without _GNU_SOURCE the
 * host's headers select the standard variants, which is what modules get. */
#undef _GNU_SOURCE
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>

#include "hostlib.h"

int hlmrun_HostCounter = 0;       /* written by modules */
char hlmrun_HostMessage[64] = ""; /* a module may copy a text here */
int hlmrun_HostVersion = 4;       /* read by modules: the host's API level */
int hlmrun_ScreenHandle = 1;      /* the one screen: the standard output */

void (*hlmrun_exit_handler)(int status) = 0;

/* Writes text to the screen `screen`; 0, or -1 for an unknown screen. */
int hlmrun_OutputToScreen(int screen, const char* text) {
    if (screen != hlmrun_ScreenHandle) return -1;
    return fputs(text, stdout) < 0 ? -1 : 0;
}

int hlmrun_vsscanf(const char* text, const char* format, va_list args) { return vsscanf(text, format, args); }

int hlmrun_sscanf(const char* text, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int result = vsscanf(text, format, args);
    va_end(args);
    return result;
}

int hlmrun_fscanf(FILE* stream, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int result = vfscanf(stream, format, args);
    va_end(args);
    return result;
}

int hlmrun_scanf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    int result = vscanf(format, args);
    va_end(args);
    return result;
}

void hlmrun_exit(int status) {
    if (hlmrun_exit_handler) hlmrun_exit_handler(status);
    exit(status);
}

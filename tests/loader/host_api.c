/* The host API that modules import: the names of runtime/CORELIB.IMP and
 * runtime/NUMERIX.IMP bound to the host's own functions and variables. Both
 * sides are i386 cdecl, so a module calls the C library directly. The host
 * data objects are printed after the exit procedure has run, so a test sees
 * what the module wrote into them. */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include "loader.h"

/* Host data a module may import. */
int HostCounter = 0;        /* written by modules; printed at the end */
char HostMessage[64] = "";  /* a module may copy a text here; printed at the end */
int HostVersion = 4;        /* read by modules: the host's API level */
int ScreenHandle = 1;       /* the one screen OutputToScreen writes to */

/* Writes text to the screen `handle`; 0, or -1 for an unknown handle. */
static int OutputToScreen(int handle, const char *text) {
    if (handle != ScreenHandle) return -1;
    fputs(text, stdout);
    return 0;
}

struct HostSymbol {
    const char *name;
    void *address;
};

static const struct HostSymbol hostSymbols[] = {
    /* CoreLib */
    {"printf", (void *)printf},
    {"sprintf", (void *)sprintf},
    {"snprintf", (void *)snprintf},
    {"puts", (void *)puts},
    {"putchar", (void *)putchar},
    {"memcpy", (void *)memcpy},
    {"memset", (void *)memset},
    {"memmove", (void *)memmove},
    {"memcmp", (void *)memcmp},
    {"strlen", (void *)strlen},
    {"strcmp", (void *)strcmp},
    {"strncmp", (void *)strncmp},
    {"strcpy", (void *)strcpy},
    {"strncpy", (void *)strncpy},
    {"strchr", (void *)strchr},
    {"malloc", (void *)malloc},
    {"calloc", (void *)calloc},
    {"free", (void *)free},
    {"OutputToScreen", (void *)OutputToScreen},
    {"ScreenHandle", &ScreenHandle},
    {"HostCounter", &HostCounter},
    {"HostMessage", HostMessage},
    {"HostVersion", &HostVersion},
    /* Numerix */
    {"sqrt", (void *)sqrt},
    {"floor", (void *)floor},
    {"ceil", (void *)ceil},
    {"fabs", (void *)fabs},
    {"pow", (void *)pow},
};

/* Modules this host stands in for; a module's auto-load names must be
 * among them. Module names are case-blind, like the server's file names. */
static const char *const hostModules[] = {"CoreLib", "Numerix"};

void *hostSymbol(const struct Name *name) {
    for (size_t i = 0; i < sizeof hostSymbols / sizeof hostSymbols[0]; ++i)
        if (nameIs(name, hostSymbols[i].name)) return hostSymbols[i].address;
    return NULL;
}

int hostModuleKnown(const struct Name *name) {
    for (size_t i = 0; i < sizeof hostModules / sizeof hostModules[0]; ++i)
        if (strlen(hostModules[i]) == name->length && strncasecmp(hostModules[i], name->text, name->length) == 0)
            return 1;
    return 0;
}

void printHostData(void) {
    printf("HostCounter = %d\n", HostCounter);
    HostMessage[sizeof HostMessage - 1] = 0;
    printf("HostMessage = \"%s\"\n", HostMessage);
}

/* The fault report. While module code runs, SIGSEGV, SIGILL, SIGFPE and
 * SIGBUS are caught on a stack of their own (a module that overflows its
 * stack still gets a report). The handler flushes the module's buffered
 * output, prints one line naming the signal, the module, the image and
 * offset of the faulting instruction and the nearest public symbol, and
 * ends the run with status 128 + the signal number.
 *
 * When the fault lies outside every module (in the host library a module
 * called, say), the line names the host address and the nearest return
 * address into a module's code found on the stack, marked "called from". */
#define _GNU_SOURCE
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <ucontext.h>
#include <unistd.h>

#include "hlmrun.h"

#define ALTERNATE_STACK_SIZE (256 * 1024)
#define STACK_SCAN_BYTES (64 * 1024)

static struct Loaded **watched;
static size_t *watchedCount;
static uintptr_t stackTop;  /* above every frame of module code */

static const char *signalName(int signal) {
    switch (signal) {
    case SIGSEGV: return "SIGSEGV (invalid memory access)";
    case SIGILL: return "SIGILL (illegal instruction)";
    case SIGFPE: return "SIGFPE (arithmetic fault, such as a division by zero)";
    case SIGBUS: return "SIGBUS (bus error)";
    default: return "signal";
    }
}

/* The module and image holding `address`: 1 for code, 0 for data, -1 none. */
static int place(uintptr_t address, const struct Loaded **module, uint32_t *offset) {
    for (size_t i = 0; i < *watchedCount; ++i) {
        const struct Loaded *loaded = watched[i];
        uintptr_t code = (uintptr_t)loaded->code, data = (uintptr_t)loaded->data;
        if (address >= code && address - code < loaded->file.codeImageLength) {
            *module = loaded;
            *offset = (uint32_t)(address - code);
            return 1;
        }
        if (address >= data && address - data < loaded->file.dataImageLength) {
            *module = loaded;
            *offset = (uint32_t)(address - data);
            return 0;
        }
    }
    return -1;
}

static size_t describe(char *text, size_t room, const struct Loaded *module, int inCode, uint32_t offset) {
    int used = snprintf(text, room, "%s %s image offset 0x%08X", module->file.name, inCode ? "code" : "data", offset);
    const struct Symbol *symbol = nearestSymbol(module, inCode, offset);
    if (symbol && (size_t)used < room)
        used += snprintf(text + used, room - (size_t)used, " (%s+0x%X)", symbol->name, offset - symbol->offset);
    else if ((size_t)used < room)
        used += snprintf(text + used, room - (size_t)used, " (no public symbol before it%s)",
                         module->symbolCount ? "" : ": no map file");
    return (size_t)used < room ? (size_t)used : room - 1;
}

static volatile sig_atomic_t reporting;

static void onFault(int signal, siginfo_t *info, void *context) {
    if (reporting) {
        /* The report itself faulted (the module damaged the host's data). */
        static const char text[] = "hlmrun: a second fault while reporting a fault\n";
        ssize_t ignored = write(STDERR_FILENO, text, sizeof text - 1);
        (void)ignored;
        _exit(128 + signal);
    }
    reporting = 1;
    ucontext_t *machine = context;
    uintptr_t pc = (uintptr_t)machine->uc_mcontext.gregs[REG_EIP];
    uintptr_t sp = (uintptr_t)machine->uc_mcontext.gregs[REG_ESP];
    fflush(NULL);  /* the module's output (every open stream), before the report */

    char line[1024];
    size_t used = (size_t)snprintf(line, sizeof line, "hlmrun: %s in ", signalName(signal));
    const struct Loaded *module;
    uint32_t offset;
    int image = place(pc, &module, &offset);
    if (image >= 0) {
        used += describe(line + used, sizeof line - used, module, image, offset);
    } else {
        used += (size_t)snprintf(line + used, sizeof line - used, "host code at 0x%08X", (unsigned)pc);
        /* The first word on the stack that points into a module's code is
         * taken as the return address of the call into the host. */
        for (uintptr_t at = sp & ~(uintptr_t)3; at + 4 <= stackTop && at - sp < STACK_SCAN_BYTES; at += 4) {
            uintptr_t word = *(const uintptr_t *)at;
            if (place(word, &module, &offset) == 1) {
                used += (size_t)snprintf(line + used, sizeof line - used, ", called from ");
                used += describe(line + used, sizeof line - used, module, 1, offset);
                break;
            }
        }
    }
    if ((signal == SIGSEGV || signal == SIGBUS) && used < sizeof line)
        used += (size_t)snprintf(line + used, sizeof line - used, ", accessing 0x%08X", (unsigned)(uintptr_t)info->si_addr);
    if (used > sizeof line - 2) used = sizeof line - 2;
    line[used++] = '\n';
    ssize_t ignored = write(STDERR_FILENO, line, used);
    (void)ignored;
    _exit(128 + signal);
}

void watchFaults(struct Loaded **modules, size_t *count, const void *callerFrame) {
    watched = modules;
    watchedCount = count;
    stackTop = (uintptr_t)callerFrame;

    stack_t alternate;
    alternate.ss_sp = checkedAlloc(ALTERNATE_STACK_SIZE);
    alternate.ss_size = ALTERNATE_STACK_SIZE;
    alternate.ss_flags = 0;
    if (sigaltstack(&alternate, NULL) != 0) fail("cannot set up the fault handler's stack");

    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_sigaction = onFault;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    const int signals[] = {SIGSEGV, SIGILL, SIGFPE, SIGBUS};
    for (size_t i = 0; i < sizeof signals / sizeof signals[0]; ++i)
        if (sigaction(signals[i], &action, NULL) != 0) fail("cannot install the fault handler");
}

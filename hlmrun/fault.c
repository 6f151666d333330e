/* The fault report. While module code runs, SIGSEGV, SIGILL, SIGFPE and
 * SIGBUS are caught on a stack of their own (a module that overflows its
 * stack still gets a report), and so are SIGTRAP (a breakpoint instruction
 * in module code, such as alignment filler jumped into; left to gdb under
 * --gdb) and SIGABRT (the host library ending the run, for instance on a
 * heap the module damaged). The handler flushes the module's buffered
 * output, prints one line naming the signal, the module, the image and
 * offset of the faulting instruction and the nearest public symbol, and
 * ends the run with status 128 + the signal number.
 *
 * When the fault lies outside every module (in the host library a module
 * called, say), the line names the address (and the host library holding
 * it, if one does) and the place in module
 * code the host was called from: the first return address into a module
 * that unwinding the host's frames (by their unwind tables) reaches, or,
 * when the host's frames cannot be unwound, the first word on the stack
 * that points into a module's code. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <ucontext.h>
#include <unistd.h>
#include <unwind.h>

#include "hlmrun.h"

#define ALTERNATE_STACK_SIZE (256 * 1024)
#define STACK_SCAN_BYTES (64 * 1024)

static struct Loaded** watched;
static size_t* watchedCount;
static uintptr_t stackTop; /* above every frame of module code */

static const char* signalName(int signal) {
    switch (signal) {
    case SIGSEGV: return "SIGSEGV (invalid memory access)";
    case SIGILL: return "SIGILL (illegal instruction)";
    case SIGFPE: return "SIGFPE (arithmetic fault, such as a division by zero)";
    case SIGBUS: return "SIGBUS (bus error)";
    case SIGTRAP: return "SIGTRAP (breakpoint instruction)";
    case SIGABRT: return "SIGABRT (the host library aborted the run)";
    default: return "signal";
    }
}

/* The module and image holding `address`: 1 for code, 0 for data, -1 none. */
static int place(uintptr_t address, const struct Loaded** module, uint32_t* offset) {
    for (size_t i = 0; i < *watchedCount; ++i) {
        const struct Loaded* loaded = watched[i];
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

/* The report line as it is built; text past its room is cut. */
struct Line {
    char text[1024];
    size_t used;
};

static void add(struct Line* line, const char* format, ...) __attribute__((format(printf, 2, 3)));
static void add(struct Line* line, const char* format, ...) {
    size_t room = sizeof line->text - 1 - line->used; /* one byte kept for the line end */
    va_list args;
    va_start(args, format);
    int count = vsnprintf(line->text + line->used, room + 1, format, args);
    va_end(args);
    if (count > 0) line->used += (size_t)count < room ? (size_t)count : room;
}

/* "NAME code image offset 0x... (symbol+0x...)"; the symbol is the one
 * before `symbolOffset` (a return address's call lies just before it). */
static void describe(struct Line* line, const struct Loaded* module, int inCode, uint32_t offset,
                     uint32_t symbolOffset) {
    add(line, "%s %s image offset 0x%08X", module->file.name, inCode ? "code" : "data", offset);
    const struct Symbol* symbol = nearestSymbol(module, inCode, symbolOffset);
    if (symbol)
        add(line, " (%s+0x%X)", symbol->name, offset - symbol->offset);
    else
        add(line, " (no public symbol before it%s)", module->symbolCount ? "" : ": no map file");
}

struct Caller {
    uintptr_t returnAddress; /* 0 until found */
};

static _Unwind_Reason_Code visitFrame(struct _Unwind_Context* context, void* data) {
    struct Caller* caller = data;
    uintptr_t address = (uintptr_t)_Unwind_GetIP(context);
    const struct Loaded* module;
    uint32_t offset;
    if (address != 0 && place(address - 1, &module, &offset) == 1) {
        caller->returnAddress = address;
        return _URC_END_OF_STACK;
    }
    return _URC_NO_REASON;
}

/* The return address into module code of the call that entered the host. */
static uintptr_t callerInModule(uintptr_t sp) {
    struct Caller caller = {0};
    _Unwind_Backtrace(visitFrame, &caller);
    if (caller.returnAddress) return caller.returnAddress;
    const struct Loaded* module;
    uint32_t offset;
    for (uintptr_t at = sp & ~(uintptr_t)3; at + 4 <= stackTop && at - sp < STACK_SCAN_BYTES; at += 4) {
        uintptr_t word = *(const uintptr_t*)at;
        if (place(word, &module, &offset) == 1) return word;
    }
    return 0;
}

static volatile sig_atomic_t reporting;

static void onFault(int signal, siginfo_t* info, void* context) {
    if (reporting) {
        /* The report itself faulted (the module damaged the host's data). */
        static const char text[] = "hlmrun: a second fault while reporting a fault\n";
        ssize_t ignored = write(STDERR_FILENO, text, sizeof text - 1);
        (void)ignored;
        _exit(128 + signal);
    }
    reporting = 1;
    ucontext_t* machine = context;
    uintptr_t pc = (uintptr_t)machine->uc_mcontext.gregs[REG_EIP];
    uintptr_t sp = (uintptr_t)machine->uc_mcontext.gregs[REG_ESP];
    fflush(NULL); /* the module's output (every open stream), before the report */

    static struct Line line;
    add(&line, "hlmrun: %s in ", signalName(signal));
    const struct Loaded* module;
    uint32_t offset;
    int image = place(pc, &module, &offset);
    if (image >= 0) {
        describe(&line, module, image, offset, offset);
    } else {
        Dl_info host;
        if (dladdr((void*)pc, &host) && host.dli_fname) {
            const char* slash = strrchr(host.dli_fname, '/');
            add(&line, "host code at 0x%08X in %s", (unsigned)pc, slash ? slash + 1 : host.dli_fname);
        } else {
            add(&line, "no module or host code, at 0x%08X", (unsigned)pc);
        }
        uintptr_t returnAddress = callerInModule(sp);
        if (returnAddress && place(returnAddress - 1, &module, &offset) == 1) {
            add(&line, ", called from ");
            describe(&line, module, 1, offset + 1, offset);
        }
    }
    if (signal == SIGSEGV || signal == SIGBUS) add(&line, ", accessing 0x%08X", (unsigned)(uintptr_t)info->si_addr);
    line.text[line.used++] = '\n';
    ssize_t ignored = write(STDERR_FILENO, line.text, line.used);
    (void)ignored;
    _exit(128 + signal);
}

void watchFaults(struct Loaded** modules, size_t* count, const void* callerFrame) {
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
    const int signals[] = {SIGSEGV, SIGILL, SIGFPE, SIGBUS, SIGABRT, SIGTRAP};
    size_t caught = sizeof signals / sizeof signals[0] - (underDebugger() ? 1 : 0);
    for (size_t i = 0; i < caught; ++i)
        if (sigaction(signals[i], &action, NULL) != 0) fail("cannot install the fault handler");
}

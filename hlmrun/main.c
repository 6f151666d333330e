/* hlmrun: runs a loadable module in this 32-bit process.
 *
 *   hlmrun [--map FILE] [--path DIRS] [--call NAME [ARG...] --] [--check]
 *          [--verbose] [--gdb] MODULE [ARGS...]
 *
 * 1. Reads the options; with --gdb, starts gdb on this program instead
 *    (debugger.c), which then runs it again under the debugger.
 * 2. Loads MODULE and, first, the auto-load modules it names (load.c).
 * 3. Finds the export each --call names, before anything runs.
 * 4. Runs the start procedures, auto-load modules first, as
 *    int start(int argc, char **argv) with a 16-byte aligned stack; MODULE
 *    gets argv = MODULE ARGS, an auto-load module its own path. A nonzero
 *    result refuses the load: hlmrun says so and exits with that value.
 * 5. Calls each --call function (cdecl) with its arguments and prints
 *    "NAME returned VALUE".
 * 6. With --check, calls the check procedure and prints its result.
 * 7. Runs the exit procedures, last loaded first.
 * A fault in module code ends the run with a report (fault.c). */
#define _GNU_SOURCE
#include <dirent.h>
#include <errno.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
#include <strings.h>

#include "hlmrun.h"
#include "load.h"

#define MAX_CALLS 16
#define MAX_CALL_ARGUMENTS 32
#define VERSION_TEXT "hlmrun (hlmkit) 1.0.0"

static const char usageText[] =
    "usage: hlmrun [--map FILE] [--path DIRS] [--call NAME [ARG...] --] [--check] [--verbose] [--gdb]\n"
    "              MODULE [ARGS...]\n"
    "  Loads MODULE (a module file or a packed module) and the auto-load modules it\n"
    "  names, runs its start procedure with MODULE and ARGS as argc/argv, then each\n"
    "  --call, then its exit procedure.\n"
    "  --map FILE     the map file whose publics name the places in a fault report\n"
    "                 (default: NAME.MAP beside the module)\n"
    "  --path DIRS    directories, separated by ':', searched for auto-load modules\n"
    "                 (N.HLM, case-blind) before HLM_PATH and the module's directory\n"
    "  --call NAME [ARG...] --\n"
    "                 calls the exported function NAME with the ARGs (digits with an\n"
    "                 optional sign or 0x: an integer; anything else: a string) and\n"
    "                 prints \"NAME returned VALUE\"\n"
    "  --check        calls the module's check procedure before its exit procedure\n"
    "  --verbose      says where each image was loaded\n"
    "  --gdb          runs the module under gdb, which knows its public symbols and,\n"
    "                 where its objects compiled with -g lie beside it as NAME.o for\n"
    "                 NAME.OBJ, its source\n"
    "  --help, --version\n"
    "Exit status: 0 after a normal run; the start procedure's value (modulo 256)\n"
    "when it refuses the load; with --call, the called function's result (modulo\n"
    "256); 128 + the signal number after a fault in module code; 2 for hlmrun's\n"
    "own errors (bad command line, bad module, an import nobody provides).\n";

void fail(const char* format, ...) {
    va_list args;
    va_start(args, format);
    fflush(stdout);
    fputs("hlmrun: ", stderr);
    vfprintf(stderr, format, args);
    fputc('\n', stderr);
    va_end(args);
    exit(STATUS_BAD);
}

void* checkedAlloc(size_t size) {
    void* block = malloc(size ? size : 1);
    if (!block) fail("out of memory");
    return block;
}

/* The file `fileName` in `dir`, matched case-blind (an exact match first,
 * should the directory hold several spellings); NULL when absent. */
char* findCaseBlind(const char* dir, const char* fileName) {
    size_t exactLength = strlen(dir) + 1 + strlen(fileName) + 1;
    char* exact = checkedAlloc(exactLength);
    snprintf(exact, exactLength, "%s/%s", dir, fileName);
    if (access(exact, F_OK) == 0) return exact;
    free(exact);
    DIR* listing = opendir(dir);
    if (!listing) return NULL;
    char* found = NULL;
    for (struct dirent* entry; !found && (entry = readdir(listing));) {
        if (strcasecmp(entry->d_name, fileName) != 0) continue;
        size_t length = strlen(dir) + 1 + strlen(entry->d_name) + 1;
        found = checkedAlloc(length);
        snprintf(found, length, "%s/%s", dir, entry->d_name);
    }
    closedir(listing);
    return found;
}

char* copyText(const char* text, size_t length) {
    char* copy = checkedAlloc(length + 1);
    memcpy(copy, text, length);
    copy[length] = 0;
    return copy;
}

/* Calls fn with `count` 32-bit argument words (cdecl: pushed last first, so
 * words[0] is the first argument) on a stack aligned to 16 bytes at the
 * call, whatever the C code around it keeps. Procedures that take fewer
 * arguments ignore the rest, as the caller removes them. */
int callWords(void* fn, int count, const uint32_t* words);
__asm__(
    ".text\n"
    ".globl callWords\n"
    ".type callWords, @function\n"
    "callWords:\n"
    "    pushl %ebp\n"
    "    movl %esp, %ebp\n"
    "    pushl %esi\n"
    "    pushl %edi\n"
    "    pushl %ebx\n"
    "    movl 12(%ebp), %ecx\n"
    "    movl 16(%ebp), %esi\n"
    "    leal 0(,%ecx,4), %eax\n"
    "    subl %eax, %esp\n"
    "    andl $-16, %esp\n"
    "    movl %esp, %edi\n"
    "    cld\n"
    "    rep movsl\n"
    "    call *8(%ebp)\n"
    "    leal -12(%ebp), %esp\n"
    "    popl %ebx\n"
    "    popl %edi\n"
    "    popl %esi\n"
    "    popl %ebp\n"
    "    ret\n"
    ".size callWords, .-callWords\n");

struct Call {
    const char* name;
    int argumentCount;
    uint32_t arguments[MAX_CALL_ARGUMENTS];
    void* address;
};

struct Options {
    const char *mapPath, *searchPath;
    struct Call calls[MAX_CALLS];
    int callCount;
    int check, verbose, gdb;
    const char* modulePath;
    int argc; /* for the start procedure: MODULE and ARGS */
    char** argv;
};

static void __attribute__((noreturn)) usage(const char* problem) {
    if (problem) fprintf(stderr, "hlmrun: %s\n", problem);
    fputs(usageText, stderr);
    exit(STATUS_BAD);
}

/* An integer argument: digits with an optional sign, or 0x and hex digits;
 * it must fit in 32 bits (signed or unsigned). Returns 0 for anything else. */
static int integerArgument(const char* text, uint32_t* value) {
    const char* at = text;
    int negative = 0;
    if (*at == '+' || *at == '-') negative = *at++ == '-';
    int base = 10;
    if (at[0] == '0' && (at[1] == 'x' || at[1] == 'X')) {
        base = 16;
        at += 2;
    }
    if (*at == 0) return 0;
    for (const char* c = at; *c; ++c)
        if (base == 10 ? !(*c >= '0' && *c <= '9')
                       : !((*c >= '0' && *c <= '9') || ((*c | 0x20) >= 'a' && (*c | 0x20) <= 'f')))
            return 0;
    errno = 0;
    unsigned long long magnitude = strtoull(at, NULL, base);
    if (errno == ERANGE || magnitude > (negative ? 0x80000000ull : 0xFFFFFFFFull))
        usage("an integer argument of --call does not fit in 32 bits");
    *value = negative ? (uint32_t)(0u - (uint32_t)magnitude) : (uint32_t)magnitude;
    return 1;
}

static int readCall(struct Options* options, int argc, char** argv, int i) {
    if (options->callCount == MAX_CALLS) usage("too many --call options");
    struct Call* call = &options->calls[options->callCount++];
    if (++i >= argc) usage("--call needs a function name");
    call->name = argv[i++];
    for (; i < argc && strcmp(argv[i], "--") != 0; ++i) {
        if (call->argumentCount == MAX_CALL_ARGUMENTS) usage("more than 32 arguments for one --call");
        uint32_t* word = &call->arguments[call->argumentCount++];
        if (!integerArgument(argv[i], word)) *word = (uint32_t)(uintptr_t)argv[i];
    }
    if (i >= argc) usage("the arguments of --call end with --");
    return i; /* at the "--" */
}

static void readOptions(struct Options* options, int argc, char** argv) {
    memset(options, 0, sizeof *options);
    int i = 1;
    for (; i < argc && strncmp(argv[i], "--", 2) == 0; ++i) {
        const char* option = argv[i];
        if (strcmp(option, "--help") == 0) {
            fputs(usageText, stdout);
            exit(0);
        } else if (strcmp(option, "--version") == 0) {
            puts(VERSION_TEXT);
            exit(0);
        } else if (strcmp(option, "--map") == 0 || strcmp(option, "--path") == 0) {
            if (i + 1 >= argc) usage("an option needs its value");
            *(option[2] == 'm' ? &options->mapPath : &options->searchPath) = argv[++i];
        } else if (strcmp(option, "--call") == 0) {
            i = readCall(options, argc, argv, i);
        } else if (strcmp(option, "--check") == 0) {
            options->check = 1;
        } else if (strcmp(option, "--verbose") == 0) {
            options->verbose = 1;
        } else if (strcmp(option, "--gdb") == 0) {
            options->gdb = 1;
        } else if (strcmp(option, "--") == 0) {
            ++i;
            break;
        } else {
            char problem[300];
            snprintf(problem, sizeof problem, "unknown option %.200s", option);
            usage(problem);
        }
    }
    if (i >= argc) usage(NULL);
    options->modulePath = argv[i];
    options->argc = argc - i;
    options->argv = argv + i;
}

static void findCalls(struct Options* options, const struct Loaded* module) {
    for (int i = 0; i < options->callCount; ++i) {
        struct Call* call = &options->calls[i];
        struct Name name = {call->name, (unsigned)strlen(call->name)};
        int inCode = 0;
        call->address = exportedAddress(module, &name, &inCode);
        if (!call->address) fail("%s: the module exports no %s", module->file.path, call->name);
        if (!inCode) fail("%s: export %s is in the data image, not a function", module->file.path, call->name);
    }
}

/* Runs the exit procedures of the modules whose start procedure accepted
 * the load, last loaded first. */
static void runExitProcedures(void) {
    for (size_t i = loadedCount; i-- > 0;) {
        struct Loaded* loaded = loadedModules[i];
        if (!loaded->started) continue;
        loaded->started = 0;
        callWords(loaded->code + loaded->file.exitOffset, 0, NULL);
    }
}

/* The module whose start procedure runs, while it runs. */
static struct Loaded* starting;

/* A module's exit(status): as in C, the module's exit functions run (its
 * exit procedure, and those of the modules started before it), then the
 * run ends with the status (modulo 256). */
static void onModuleExit(int status) {
    static int exiting;
    if (!exiting) {
        exiting = 1;
        if (starting) starting->started = 1;
        runExitProcedures();
    }
    fflush(stdout);
    exit(status & 255);
}

/* The start procedure of every module, auto-load modules first. */
static void runStartProcedures(const struct Options* options, struct Loaded* module) {
    for (size_t i = 0; i < loadedCount; ++i) {
        struct Loaded* loaded = loadedModules[i];
        starting = loaded;
        /* Kept for the run: a module may hold on to its argv. */
        char** ownArgv = checkedAlloc(2 * sizeof *ownArgv);
        ownArgv[0] = (char*)loaded->file.path;
        ownArgv[1] = NULL;
        uint32_t words[2];
        words[0] = loaded == module ? (uint32_t)options->argc : 1;
        words[1] = (uint32_t)(uintptr_t)(loaded == module ? options->argv : ownArgv);
        int result = callWords(loaded->code + loaded->file.startOffset, 2, words);
        if (result != 0) {
            fflush(stdout);
            fprintf(stderr, "hlmrun: %s refused to load: its start procedure returned %d\n", loaded->file.path, result);
            runExitProcedures();
            fflush(stdout);
            exit(result & 255);
        }
        loaded->started = 1;
    }
    starting = NULL;
}

int main(int argc, char** argv) {
    /* A write to a closed socket or pipe fails with EPIPE, as a module on
     * the server expects, instead of ending the run by a signal. */
    signal(SIGPIPE, SIG_IGN);
    struct Options options;
    readOptions(&options, argc, argv);
    if (options.gdb && !underDebugger()) runUnderDebugger(argc, argv); /* does not return */

    verbose = options.verbose;
    setSearchPath(options.searchPath);
    struct Loaded* module = loadModule(options.modulePath, options.mapPath);
    findCalls(&options, module);
    if (options.check && module->file.checkOffset == 0)
        fail("%s: the module has no check procedure", module->file.path);
    if (underDebugger()) registerDebugSymbols(loadedModules, loadedCount);

    watchFaults(loadedModules, &loadedCount, __builtin_frame_address(0));
    setExitHandler(onModuleExit);
    runStartProcedures(&options, module);
    int status = 0;
    for (int i = 0; i < options.callCount; ++i) {
        const struct Call* call = &options.calls[i];
        int value = callWords(call->address, call->argumentCount, call->arguments);
        printf("%s returned %d\n", call->name, value);
        status = value & 255;
    }
    if (options.check) {
        int value = callWords(module->code + module->file.checkOffset, 0, NULL);
        printf("check procedure returned %d\n", value);
    }
    runExitProcedures();
    if (fflush(stdout) != 0) fail("cannot write the output (%s)", strerror(errno));
    return status;
}

/* hlmload32: the test loader. Loads a linked module file into this 32-bit
 * process, completes it as the server's loader would, and runs it:
 *
 *   hlmload32 [--call NAME]... [--verbose] MODULE [ARGUMENT]...
 *
 * 1. Reads and checks the module file (module_file.c); a packed module is
 *    refused: expand it with hlmunpack first.
 * 2. Maps the code image (read, write, execute) and the data image (read,
 *    write; the whole data image length, zero beyond the bytes in the file)
 *    at 4096-aligned addresses.
 * 3. Applies every relocation entry: the load address of the image that bit
 *    31 names is added to the 32-bit field at the offset (bits 29-0) of the
 *    image that bit 30 names.
 * 4. Binds every import entry to the host API (host_api.c) and applies its
 *    fix-ups: segment-relative (bit 31 set) field += address; self-relative
 *    (the field holds displacement - 4) field += address - field address.
 * 5. Checks that every auto-load module is one this host stands in for.
 * 6. Calls the start procedure as int start(int argc, char **argv) with a
 *    16-byte aligned stack; argv[0] is MODULE as written, then the
 *    ARGUMENTs. A nonzero result is a refusal: no exit procedure runs.
 * 7. Calls each --call NAME export (int NAME(void), in the code image), in
 *    the order given, then the exit procedure (void exit(void)).
 * 8. Prints the host data objects.
 *
 * Standard output, one line each, in this order (the module's own output
 * comes between them, where it runs):
 *   "module NAME"              the name in the module header
 *   "needs MODULE"             one per auto-load name, in table order
 *   "start"                    then the start procedure runs
 *   "start returned N"
 *   "NAME returned N"          one per --call, when the start returned 0
 *   "exit"                     then the exit procedure runs, when start returned 0
 *   "refused"                  instead of the two lines above, when it did not
 *   "HostCounter = N"
 *   "HostMessage = "TEXT""
 * --verbose adds the layout and table counts on standard error.
 *
 * Exit status: 0 the module loaded and ran; 1 the start procedure refused;
 * 2 a bad command line, a bad module file or a binding failure (one line
 * "hlmload32: ..." on standard error, nothing run). */
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>

#include "loader.h"

#define PAGE_SIZE 4096u
#define MAX_CALLS 16

void fail(const char *format, ...) {
    va_list args;
    va_start(args, format);
    fflush(stdout);
    fputs("hlmload32: ", stderr);
    vfprintf(stderr, format, args);
    fputc('\n', stderr);
    va_end(args);
    exit(STATUS_BAD);
}

/* Calls fn(first, second) with the stack aligned to 16 bytes at the call,
 * whatever the C code around it keeps; procedures that take fewer arguments
 * ignore the extra ones (cdecl: the caller removes them). */
int callAligned(void *fn, int first, char **second);
__asm__(".text\n"
        ".globl callAligned\n"
        ".type callAligned, @function\n"
        "callAligned:\n"
        "    pushl %ebp\n"
        "    movl %esp, %ebp\n"
        "    andl $-16, %esp\n"
        "    subl $8, %esp\n"
        "    pushl 16(%ebp)\n"
        "    pushl 12(%ebp)\n"
        "    call *8(%ebp)\n"
        "    leave\n"
        "    ret\n"
        ".size callAligned, .-callAligned\n");

struct Options {
    const char *calls[MAX_CALLS];
    int callCount;
    int verbose;
    const char *path;
    int argc;     /* for the start procedure: MODULE and the ARGUMENTs */
    char **argv;
};

static void usage(void) {
    fputs("usage: hlmload32 [--call NAME]... [--verbose] MODULE [ARGUMENT]...\n", stderr);
    exit(STATUS_BAD);
}

static void readOptions(struct Options *options, int argc, char **argv) {
    memset(options, 0, sizeof *options);
    int i = 1;
    for (; i < argc && strncmp(argv[i], "--", 2) == 0; ++i) {
        if (strcmp(argv[i], "--call") == 0 && i + 1 < argc) {
            if (options->callCount == MAX_CALLS) fail("at most %d --call options", MAX_CALLS);
            options->calls[options->callCount++] = argv[++i];
        } else if (strcmp(argv[i], "--verbose") == 0) {
            options->verbose = 1;
        } else {
            usage();
        }
    }
    if (i >= argc) usage();
    options->path = argv[i];
    options->argc = argc - i;
    options->argv = argv + i;
}

static unsigned char *mapImage(uint32_t length, int executable) {
    size_t size = ((size_t)length + PAGE_SIZE - 1) / PAGE_SIZE * PAGE_SIZE;
    if (size == 0) size = PAGE_SIZE;
    int protection = PROT_READ | PROT_WRITE | (executable ? PROT_EXEC : 0);
    void *at = mmap(NULL, size, protection, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (at == MAP_FAILED) fail("cannot map %zu bytes for an image", size);
    return at;  /* anonymous pages are zero-filled and page-aligned */
}

static void addToField(unsigned char *field, uint32_t value) {
    uint32_t old;
    memcpy(&old, field, 4);
    old += value;
    memcpy(field, &old, 4);
}

struct Images {
    unsigned char *code, *data;
};

static unsigned char *imageOf(const struct Images *images, uint32_t inCode) {
    return inCode ? images->code : images->data;
}

static void applyRelocations(const struct Module *module, const struct Images *images) {
    for (uint32_t i = 0; i < module->relocationCount; ++i) {
        uint32_t entry = relocationEntry(module, i);
        unsigned char *target = imageOf(images, entry & 0x80000000);
        unsigned char *field = imageOf(images, entry & 0x40000000) + (entry & 0x3FFFFFFF);
        addToField(field, (uint32_t)(uintptr_t)target);
    }
}

static void bindImports(const struct Module *module, const struct Images *images, uint32_t *fixupTotal) {
    uint32_t cursor = 0;
    *fixupTotal = 0;
    for (uint32_t i = 0; i < module->importCount; ++i) {
        struct ImportEntry entry;
        nextImport(module, &cursor, &entry);
        void *address = hostSymbol(&entry.name);
        if (!address)
            fail("%s: import %.*s is not offered by this host", module->path, (int)entry.name.length,
                 entry.name.text);
        for (uint32_t k = 0; k < entry.fixupCount; ++k) {
            uint32_t fixup = readU32(entry.fixups + 4 * k);
            unsigned char *field = imageOf(images, fixup & 0x40000000) + (fixup & 0x3FFFFFFF);
            if (fixup & 0x80000000)
                addToField(field, (uint32_t)(uintptr_t)address);
            else
                addToField(field, (uint32_t)(uintptr_t)address - (uint32_t)(uintptr_t)field);
        }
        *fixupTotal += entry.fixupCount;
    }
}

static void checkAutoLoad(const struct Module *module) {
    uint32_t cursor = 0;
    for (uint32_t i = 0; i < module->autoLoadCount; ++i) {
        struct Name name;
        nextAutoLoad(module, &cursor, &name);
        if (!hostModuleKnown(&name))
            fail("%s: needs module %.*s, which this host does not stand in for", module->path, (int)name.length,
                 name.text);
    }
}

/* The code-image offset of the export `name`; fails unless it is in code. */
static uint32_t exportedProcedure(const struct Module *module, const char *name) {
    uint32_t cursor = 0;
    for (uint32_t i = 0; i < module->exportCount; ++i) {
        struct ExportEntry entry;
        nextExport(module, &cursor, &entry);
        if (!nameIs(&entry.name, name)) continue;
        uint32_t offset = entry.value & 0x7FFFFFFF;
        if (!(entry.value & 0x80000000)) fail("%s: export %s is in the data image, not a procedure", module->path, name);
        if (offset >= module->codeImageLength) fail("%s: export %s lies outside the code image", module->path, name);
        return offset;
    }
    fail("%s: the module exports no %s", module->path, name);
}

static void printNeeds(const struct Module *module) {
    uint32_t cursor = 0;
    for (uint32_t i = 0; i < module->autoLoadCount; ++i) {
        struct Name name;
        nextAutoLoad(module, &cursor, &name);
        printf("needs %.*s\n", (int)name.length, name.text);
    }
}

int main(int argc, char **argv) {
    struct Options options;
    readOptions(&options, argc, argv);

    struct Module module;
    readModule(&module, options.path);
    uint32_t callOffsets[MAX_CALLS];
    for (int i = 0; i < options.callCount; ++i) callOffsets[i] = exportedProcedure(&module, options.calls[i]);
    checkAutoLoad(&module);

    struct Images images;
    images.code = mapImage(module.codeImageLength, 1);
    images.data = mapImage(module.dataImageLength, 0);
    memcpy(images.code, module.bytes + module.codeImageOffset, module.codeImageLength);
    memcpy(images.data, module.bytes + module.dataImageOffset, module.dataBytesInFile);
    applyRelocations(&module, &images);
    uint32_t fixupTotal;
    bindImports(&module, &images, &fixupTotal);
    if (options.verbose)
        fprintf(stderr,
                "hlmload32: code %u bytes, data %u bytes (%u in the file), %u relocations, %u imports with %u "
                "fix-ups, %u exports\n",
                module.codeImageLength, module.dataImageLength, module.dataBytesInFile, module.relocationCount,
                module.importCount, fixupTotal, module.exportCount);

    printf("module %s\n", module.name);
    printNeeds(&module);
    printf("start\n");
    fflush(stdout);
    int result = callAligned(images.code + module.startOffset, options.argc, options.argv);
    printf("start returned %d\n", result);
    if (result != 0) {
        printf("refused\n");
        printHostData();
        fflush(stdout);
        return STATUS_REFUSED;
    }
    for (int i = 0; i < options.callCount; ++i) {
        int value = callAligned(images.code + callOffsets[i], 0, NULL);
        printf("%s returned %d\n", options.calls[i], value);
    }
    printf("exit\n");
    callAligned(images.code + module.exitOffset, 0, NULL);
    printHostData();
    fflush(stdout);
    free(module.bytes);
    return STATUS_RAN;
}

/* Damaged copies of module files through hlmrun's reader (module_file.c,
 * expand.c), in one process built with AddressSanitizer: each copy has a
 * few bits flipped and, now and then, its end cut off; the reader must
 * refuse it (fail(), which returns here) or accept it with every table
 * entry inside the file, never read outside its buffer.
 *
 *   reader_stress SEED COPIES FILE...   prints "accepted A refused R" */
#include <setjmp.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "hlmrun.h"

static jmp_buf refused;

void fail(const char* format, ...) {
    (void)format;
    longjmp(refused, 1);
}

void* checkedAlloc(size_t size) { return malloc(size ? size : 1); }

char* copyText(const char* text, size_t length) {
    char* copy = malloc(length + 1);
    memcpy(copy, text, length);
    copy[length] = 0;
    return copy;
}

static unsigned char* readFile(const char* path, size_t* size) {
    FILE* file = fopen(path, "rb");
    if (!file) exit(2);
    static unsigned char buffer[1 << 20];
    *size = fread(buffer, 1, sizeof buffer, file);
    fclose(file);
    unsigned char* copy = malloc(*size);
    memcpy(copy, buffer, *size);
    return copy;
}

/* The reader's checks, then every walk a run makes over the tables. */
static void readCopy(unsigned char** bytes, uint32_t* size) {
    if (isPackedModule(*bytes, *size) || isPackedPlainFile(*bytes, *size)) {
        char error[200];
        uint32_t expandedSize;
        unsigned char* expanded = expandPacked(*bytes, *size, &expandedSize, error, sizeof error);
        if (!expanded) fail("%s", error);
        free(*bytes);
        *bytes = expanded;
        *size = expandedSize;
    }
    struct Module module;
    memset(&module, 0, sizeof module);
    checkModuleBytes(&module, "copy", *bytes, *size);
    uint32_t cursor = 0;
    for (uint32_t i = 0; i < module.importCount; ++i) {
        struct ImportEntry entry;
        nextImport(&module, &cursor, &entry);
        for (uint32_t k = 0; k < entry.fixupCount; ++k) (void)readU32(entry.fixups + 4 * k);
    }
    cursor = 0;
    for (uint32_t i = 0; i < module.exportCount; ++i) {
        struct ExportEntry entry;
        nextExport(&module, &cursor, &entry);
    }
    for (uint32_t i = 0; i < module.relocationCount; ++i) (void)relocationEntry(&module, i);
}

/* 1 when the copy was read, 0 when the reader refused it; *bytes may be
 * replaced by the expanded copy either way, to be freed by the caller. */
static int tryCopy(unsigned char** bytes, uint32_t* size) {
    if (setjmp(refused) != 0) return 0;
    readCopy(bytes, size);
    return 1;
}

int main(int argc, char** argv) {
    if (argc < 4) return 2;
    srand((unsigned)atoi(argv[1]));
    long copies = atol(argv[2]), accepted = 0, rejected = 0;
    for (int f = 3; f < argc; ++f) {
        size_t originalSize;
        unsigned char* original = readFile(argv[f], &originalSize);
        for (long n = 0; n < copies; ++n) {
            uint32_t size = (uint32_t)originalSize;
            if (rand() % 4 == 0) size = (uint32_t)(rand() % (originalSize + 1));
            unsigned char* bytes = malloc(size ? size : 1);
            memcpy(bytes, original, size);
            for (int flips = 1 + rand() % 4; flips > 0 && size; --flips)
                bytes[rand() % size] ^= (unsigned char)(1 << rand() % 8);
            if (tryCopy(&bytes, &size))
                ++accepted;
            else
                ++rejected;
            free(bytes);
        }
        free(original);
    }
    printf("accepted %ld refused %ld\n", accepted, rejected);
    return 0;
}

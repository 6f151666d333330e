/* The test loader's shared declarations: the module file as read into
 * memory (header fields and the places of its tables, all checked against
 * the file size), the host API the loader binds imports to, and the one way
 * a bad file or a failed binding ends the run (status 2). */
#ifndef HLM_LOADER_H
#define HLM_LOADER_H

#include <stddef.h>
#include <stdint.h>

enum {
    STATUS_RAN = 0,       /* the module loaded and ran */
    STATUS_REFUSED = 1,   /* the start procedure returned nonzero */
    STATUS_BAD = 2        /* bad module file, bad option or binding failure */
};

/* The fixed header's fields the loader uses, and the file they came from. */
struct Module {
    const char *path;
    unsigned char *bytes;
    uint32_t size;
    char name[13];
    uint32_t codeImageOffset, codeImageLength;
    uint32_t dataImageOffset, dataImageLength;
    uint32_t dataBytesInFile;  /* the file may end before the data image's zero tail */
    uint32_t autoLoadOffset, autoLoadCount;
    uint32_t relocationOffset, relocationCount;
    uint32_t importOffset, importCount;
    uint32_t exportOffset, exportCount;
    uint32_t startOffset, exitOffset;
};

/* One length-prefixed name inside the file (not terminated). */
struct Name {
    const char *text;
    unsigned length;
};

/* One import entry: its name and the place of its fix-up words. */
struct ImportEntry {
    struct Name name;
    uint32_t fixupCount;
    const unsigned char *fixups;  /* fixupCount little-endian u32 */
};

struct ExportEntry {
    struct Name name;
    uint32_t value;  /* bit 31: in the code image; bits 30-0: image offset */
};

/* Prints "hlmload32: <what>" on stderr and ends the run with status 2. */
void fail(const char *format, ...) __attribute__((noreturn, format(printf, 1, 2)));

uint32_t readU32(const unsigned char *at);

/* module_file.c: reads the whole file and checks its header and tables;
 * every table entry handed out afterwards lies inside the file. */
void readModule(struct Module *module, const char *path);
uint32_t relocationEntry(const struct Module *module, uint32_t index);
/* Walks the import table: *cursor starts at 0 and is advanced per entry. */
void nextImport(const struct Module *module, uint32_t *cursor, struct ImportEntry *entry);
void nextExport(const struct Module *module, uint32_t *cursor, struct ExportEntry *entry);
void nextAutoLoad(const struct Module *module, uint32_t *cursor, struct Name *name);
int nameIs(const struct Name *name, const char *text);

/* host_api.c: the names a module may import, the modules that offer them,
 * and the host data that the loader prints at the end. */
void *hostSymbol(const struct Name *name);
int hostModuleKnown(const struct Name *name);
void printHostData(void);

#endif

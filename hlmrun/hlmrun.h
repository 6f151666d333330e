/* hlmrun's shared declarations: a module file as read into memory (header
 * fields and the places of its tables, all checked against its size), a
 * loaded module (its images in this process and its public symbols), the
 * host library that imports bind to, and the one way an error ends the run. */
#ifndef HLMRUN_H
#define HLMRUN_H

#include <stddef.h>
#include <stdint.h>

enum {
    STATUS_BAD = 2 /* hlmrun's own errors: bad command line, bad module, failed binding */
};

/* The fixed header's fields hlmrun uses, and the bytes they came from. */
struct Module {
    const char* path;     /* as the user or the search path gave it */
    unsigned char* bytes; /* the whole file, expanded when it was packed */
    uint32_t size;
    int packed; /* the file on disk was a packed module */
    char name[13];
    uint32_t codeImageOffset, codeImageLength;
    uint32_t dataImageOffset, dataImageLength;
    uint32_t dataBytesInFile; /* the file may end before the data image's zero tail */
    uint32_t autoLoadOffset, autoLoadCount;
    uint32_t relocationOffset, relocationCount;
    uint32_t importOffset, importCount;
    uint32_t exportOffset, exportCount;
    uint32_t debugInfoOffset, debugRecordCount;
    uint32_t startOffset, exitOffset, checkOffset;
};

/* One length-prefixed name inside the file (not terminated). */
struct Name {
    const char* text;
    unsigned length;
};

struct ImportEntry {
    struct Name name;
    uint32_t fixupCount;
    const unsigned char* fixups; /* fixupCount little-endian u32 */
};

struct ExportEntry {
    struct Name name;
    uint32_t value; /* bit 31: in the code image; bits 30-0: image offset */
};

/* A public symbol of a loaded module, from its map file or debug records. */
struct Symbol {
    char* name;
    uint32_t offset; /* image offset */
    int inCode;
};

/* A module mapped into this process. */
struct Loaded {
    struct Module file;
    char* hostPath; /* resolved path, to recognise a module reached twice */
    unsigned char *code, *data;
    int state;              /* LOADING while its auto-load modules are loaded, then LOADED */
    int started;            /* its start procedure returned 0: its exit procedure is due */
    struct Symbol* symbols; /* sorted by image, then offset */
    size_t symbolCount;
    char* symbolSource;          /* the map file the symbols came from, or NULL */
    uint32_t codeBase, dataBase; /* added to image offsets in the map's addresses */
};

enum { LOADING = 1, LOADED = 2 };

/* Prints "hlmrun: <what>" on stderr and ends the run with status 2. */
void fail(const char* format, ...) __attribute__((noreturn, format(printf, 1, 2)));
void* checkedAlloc(size_t size);
char* copyText(const char* text, size_t length);
/* The file `fileName` in `dir`, matched case-blind (an exact match first,
 * should the directory hold several spellings); NULL when absent. */
char* findCaseBlind(const char* dir, const char* fileName);

uint32_t readU32(const unsigned char* at);
int nameIs(const struct Name* name, const char* text);
int nameIsCaseBlind(const struct Name* name, const char* text);

/* module_file.c: reads the whole file (expanding a packed module) and checks
 * its header and tables; every table entry handed out afterwards lies
 * inside the file. */
void readModule(struct Module* module, const char* path);
/* The same checks on bytes already in memory (taken over by the module). */
void checkModuleBytes(struct Module* module, const char* path, unsigned char* bytes, uint32_t size);
uint32_t relocationEntry(const struct Module* module, uint32_t index);
/* Walk a table: *cursor starts at 0 and is advanced per entry. */
void nextImport(const struct Module* module, uint32_t* cursor, struct ImportEntry* entry);
void nextExport(const struct Module* module, uint32_t* cursor, struct ExportEntry* entry);
void nextAutoLoad(const struct Module* module, uint32_t* cursor, struct Name* name);
/* A debug record: kind 0 data, 1 code, 3 absolute. */
void nextDebugRecord(const struct Module* module, uint32_t* cursor, unsigned* kind, uint32_t* offset,
                     struct Name* name);

/* expand.c: expands a packed file (packed module or packed plain file).
 * Returns the expanded bytes (malloc'd, *size set), or NULL with a message
 * in `error` for damaged or truncated data. A packed module's format
 * version 0x84 is turned back into 4. */
unsigned char* expandPacked(const unsigned char* data, size_t size, uint32_t* expandedSize, char* error,
                            size_t errorSize);
int isPackedModule(const unsigned char* data, size_t size);
int isPackedPlainFile(const unsigned char* data, size_t size);

/* host.c: the host library, the names of its libraries, and lookups. */
int isHostLibrary(const struct Name* name);
/* The address of `name` in host library `library` (NULL: any library). */
void* hostSymbol(const char* library, const struct Name* name);
/* What a module's exit(status) calls. */
void setExitHandler(void (*handler)(int status));

/* symbols.c: public symbols from the module's map file (or its debug
 * records), and the nearest one below an image offset. */
void readSymbols(struct Loaded* loaded, const char* mapPath);
const struct Symbol* nearestSymbol(const struct Loaded* loaded, int inCode, uint32_t offset);

/* fault.c: the fault report while module code runs; `callerFrame` lies
 * above every frame of module code on the stack. */
void watchFaults(struct Loaded** modules, size_t* count, const void* callerFrame);

/* debugger.c: --gdb. underDebugger(): started by --gdb or traced by a
 * debugger; the modules are then described to it (registerDebugSymbols). */
void runUnderDebugger(int argc, char** argv) __attribute__((noreturn));
int underDebugger(void);
void registerDebugSymbols(struct Loaded** modules, size_t count);

/* objects.c: hands each ELF object with debug information the module was
 * built from (NAME.o beside it for NAME.OBJ of its map) to `hand`, its
 * sections given their load addresses. */
void handDebugObjects(const struct Loaded* loaded, void (*hand)(unsigned char* bytes, size_t size));

#endif

/* --gdb: hlmrun starts gdb on itself, and the copy that runs under gdb
 * tells the debugger about each loaded module through gdb's JIT interface
 * (the __jit_debug_descriptor list and the __jit_debug_register_code hook,
 * names gdb looks for). Each module becomes a small ELF object in memory:
 * a .text section at the code image's load address holding the code, a
 * .data section at the data image's address, and the module's publics as
 * function and object symbols at their load addresses. gdb then resolves
 * breakpoints by function name (pending ones set before `run` included).
 *
 * The ELF objects the module was built from, kept beside it with their
 * debug information, are registered as well (objects.c), so gdb also knows
 * its source lines, parameters and variables.
 *
 * gdb reads its commands from standard input as usual, so a script can pipe
 * "break calc_eval", "run", ... into hlmrun --gdb. A debugger started by
 * hand on hlmrun (gdb -batch ... --args hlmrun MODULE) is told the same. */
#define _GNU_SOURCE
#include <elf.h>
#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "hlmrun.h"

#define DEBUGGEE_VARIABLE "HLMRUN_UNDER_GDB"

/* gdb's JIT interface. */
enum { JIT_NOACTION = 0, JIT_REGISTER_FN, JIT_UNREGISTER_FN };
struct jit_code_entry {
    struct jit_code_entry* next_entry;
    struct jit_code_entry* prev_entry;
    const char* symfile_addr;
    uint64_t symfile_size;
};
struct jit_descriptor {
    uint32_t version;
    uint32_t action_flag;
    struct jit_code_entry* relevant_entry;
    struct jit_code_entry* first_entry;
};
void __jit_debug_register_code(void) __attribute__((noinline, used, visibility("default")));
void __jit_debug_register_code(void) { __asm__ volatile(""); }
struct jit_descriptor __jit_debug_descriptor __attribute__((used, visibility("default"))) = {1, 0, 0, 0};

/* Started by --gdb, or traced by a debugger started by hand (gdb --args
 * hlmrun ...): /proc/self/status names the tracing process. */
int underDebugger(void) {
    static int known = -1;
    if (known >= 0) return known;
    const char* value = getenv(DEBUGGEE_VARIABLE);
    known = value && strcmp(value, "1") == 0;
    FILE* status = known ? NULL : fopen("/proc/self/status", "r");
    char line[256];
    while (status && fgets(line, sizeof line, status))
        if (strncmp(line, "TracerPid:", 10) == 0) {
            known = strtol(line + 10, NULL, 10) != 0;
            break;
        }
    if (status) fclose(status);
    return known;
}

static char* findOnPath(const char* program) {
    const char* path = getenv("PATH");
    if (!path) path = "/usr/bin:/bin";
    while (*path) {
        const char* end = strchr(path, ':');
        size_t length = end ? (size_t)(end - path) : strlen(path);
        char candidate[PATH_MAX];
        snprintf(candidate, sizeof candidate, "%.*s/%s", (int)length, length ? path : ".", program);
        struct stat info;
        if (stat(candidate, &info) == 0 && S_ISREG(info.st_mode) && access(candidate, X_OK) == 0)
            return copyText(candidate, strlen(candidate));
        if (!end) break;
        path = end + 1;
    }
    return NULL;
}

void runUnderDebugger(int argc, char** argv) {
    char* gdb = findOnPath("gdb");
    if (!gdb) fail("--gdb needs gdb, which is not on PATH (install the gdb package)");
    char self[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) fail("cannot find this program's own file for gdb");
    self[length] = 0;
    if (setenv(DEBUGGEE_VARIABLE, "1", 1) != 0) fail("cannot set up the environment for gdb");

    /* gdb -q -ex ... --args hlmrun <the same arguments> */
    static const char* const setup[] = {
        "set breakpoint pending on", /* break NAME before the module is loaded */
        "set confirm off",
    };
    size_t setupCount = sizeof setup / sizeof setup[0];
    char** words = checkedAlloc(sizeof *words * (size_t)(argc + 4 + 2 * setupCount));
    size_t n = 0;
    words[n++] = gdb;
    words[n++] = "-q";
    for (size_t i = 0; i < setupCount; ++i) {
        words[n++] = "-ex";
        words[n++] = (char*)setup[i];
    }
    words[n++] = "--args";
    words[n++] = self;
    for (int i = 1; i < argc; ++i) words[n++] = argv[i];
    words[n] = NULL;
    fflush(stdout);
    execv(gdb, words);
    fail("cannot start %s (%s)", gdb, strerror(errno));
}

/* A growing byte buffer for the ELF object. */
struct Buffer {
    unsigned char* bytes;
    size_t size, room;
};

static size_t append(struct Buffer* buffer, const void* bytes, size_t count) {
    if (buffer->size + count > buffer->room) {
        buffer->room = (buffer->size + count) * 2;
        buffer->bytes = realloc(buffer->bytes, buffer->room);
        if (!buffer->bytes) fail("out of memory");
    }
    size_t at = buffer->size;
    memcpy(buffer->bytes + at, bytes, count);
    buffer->size += count;
    return at;
}

static void alignTo(struct Buffer* buffer, size_t alignment) {
    static const unsigned char zeros[16];
    while (buffer->size % alignment) append(buffer, zeros, 1);
}

enum { SECTION_TEXT = 1, SECTION_DATA, SECTION_SYMTAB, SECTION_STRTAB, SECTION_SHSTRTAB, SECTION_COUNT };

/* The ELF object that describes one loaded module. */
static struct Buffer symbolObject(const struct Loaded* loaded) {
    const struct Module* module = &loaded->file;
    struct Buffer elf = {0}, strings = {0}, symbols = {0};
    append(&strings, "", 1);
    Elf32_Sym none = {0};
    append(&symbols, &none, sizeof none);
    for (size_t i = 0; i < loaded->symbolCount; ++i) {
        const struct Symbol* symbol = &loaded->symbols[i];
        uint32_t imageLength = symbol->inCode ? module->codeImageLength : module->dataImageLength;
        /* A symbol reaches to the next one in its image, or the image end. */
        uint32_t end = imageLength;
        for (size_t k = i + 1; k < loaded->symbolCount; ++k)
            if (loaded->symbols[k].inCode == symbol->inCode && loaded->symbols[k].offset > symbol->offset) {
                end = loaded->symbols[k].offset;
                break;
            }
        Elf32_Sym entry = {0};
        entry.st_name = (Elf32_Word)append(&strings, symbol->name, strlen(symbol->name) + 1);
        entry.st_value = (Elf32_Addr)(uintptr_t)((symbol->inCode ? loaded->code : loaded->data) + symbol->offset);
        entry.st_size = end - symbol->offset;
        entry.st_info = ELF32_ST_INFO(STB_GLOBAL, symbol->inCode ? STT_FUNC : STT_OBJECT);
        entry.st_shndx = symbol->inCode ? SECTION_TEXT : SECTION_DATA;
        append(&symbols, &entry, sizeof entry);
    }
    static const char sectionNames[] = "\0.text\0.data\0.symtab\0.strtab\0.shstrtab";
    const Elf32_Word nameAt[SECTION_COUNT] = {0, 1, 7, 13, 21, 29};

    Elf32_Ehdr header = {0};
    append(&elf, &header, sizeof header);
    size_t textAt = append(&elf, loaded->code, module->codeImageLength);
    alignTo(&elf, 4);
    size_t symbolsAt = append(&elf, symbols.bytes, symbols.size);
    size_t stringsAt = append(&elf, strings.bytes, strings.size);
    size_t namesAt = append(&elf, sectionNames, sizeof sectionNames);
    alignTo(&elf, 4);

    Elf32_Shdr sections[SECTION_COUNT];
    memset(sections, 0, sizeof sections);
    sections[SECTION_TEXT] = (Elf32_Shdr){nameAt[1],
                                          SHT_PROGBITS,
                                          SHF_ALLOC | SHF_EXECINSTR,
                                          (Elf32_Addr)(uintptr_t)loaded->code,
                                          (Elf32_Off)textAt,
                                          module->codeImageLength,
                                          0,
                                          0,
                                          16,
                                          0};
    sections[SECTION_DATA] = (Elf32_Shdr){nameAt[2],
                                          SHT_NOBITS,
                                          SHF_ALLOC | SHF_WRITE,
                                          (Elf32_Addr)(uintptr_t)loaded->data,
                                          (Elf32_Off)symbolsAt,
                                          module->dataImageLength,
                                          0,
                                          0,
                                          16,
                                          0};
    sections[SECTION_SYMTAB] = (Elf32_Shdr){
        nameAt[3], SHT_SYMTAB,       0, 0, (Elf32_Off)symbolsAt, (Elf32_Word)symbols.size, SECTION_STRTAB, 1,
        4,         sizeof(Elf32_Sym)};
    sections[SECTION_STRTAB] =
        (Elf32_Shdr){nameAt[4], SHT_STRTAB, 0, 0, (Elf32_Off)stringsAt, (Elf32_Word)strings.size, 0, 0, 1, 0};
    sections[SECTION_SHSTRTAB] =
        (Elf32_Shdr){nameAt[5], SHT_STRTAB, 0, 0, (Elf32_Off)namesAt, sizeof sectionNames, 0, 0, 1, 0};
    size_t sectionsAt = append(&elf, sections, sizeof sections);

    Elf32_Ehdr* ehdr = (Elf32_Ehdr*)elf.bytes;
    memcpy(ehdr->e_ident, ELFMAG, SELFMAG);
    ehdr->e_ident[EI_CLASS] = ELFCLASS32;
    ehdr->e_ident[EI_DATA] = ELFDATA2LSB;
    ehdr->e_ident[EI_VERSION] = EV_CURRENT;
    ehdr->e_type = ET_EXEC;
    ehdr->e_machine = EM_386;
    ehdr->e_version = EV_CURRENT;
    ehdr->e_shoff = (Elf32_Off)sectionsAt;
    ehdr->e_ehsize = sizeof(Elf32_Ehdr);
    ehdr->e_shentsize = sizeof(Elf32_Shdr);
    ehdr->e_shnum = SECTION_COUNT;
    ehdr->e_shstrndx = SECTION_SHSTRTAB;
    free(strings.bytes);
    free(symbols.bytes);
    return elf;
}

/* Tells gdb about one more in-memory ELF object (kept for the run). */
static void registerObject(unsigned char* bytes, size_t size) {
    struct jit_code_entry* entry = checkedAlloc(sizeof *entry);
    entry->symfile_addr = (const char*)bytes;
    entry->symfile_size = size;
    entry->prev_entry = NULL;
    entry->next_entry = __jit_debug_descriptor.first_entry;
    if (entry->next_entry) entry->next_entry->prev_entry = entry;
    __jit_debug_descriptor.first_entry = entry;
    __jit_debug_descriptor.relevant_entry = entry;
    __jit_debug_descriptor.action_flag = JIT_REGISTER_FN;
    __jit_debug_register_code();
}

void registerDebugSymbols(struct Loaded** modules, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        struct Buffer elf = symbolObject(modules[i]);
        registerObject(elf.bytes, elf.size);
        handDebugObjects(modules[i], registerObject);
    }
}

/* Source-level debugging under --gdb: the ELF objects a module was built
 * from, when they are kept beside it with their debug information (gcc -g),
 * are handed to gdb with each of their sections at the place it has in the
 * loaded module, so gdb knows the module's source lines, types, parameters
 * and local variables, not only its publics.
 *
 * The places come from the map file: each "Module NAME.OBJ(SOURCE)" section
 * lists the object's segments (the converter keeps the ELF section names)
 * with their image offsets (plus the image's load base, symbols.c), and the
 * code and data segment tables say which image each segment name belongs to. The ELF object of NAME.OBJ is NAME.o
 * (any case) in the module's directory. Its sections get those addresses as
 * their section addresses; allocated sections the module does not hold lose
 * their allocated flag, so gdb places nothing at address 0. gdb relocates
 * the object's debug sections itself from the section addresses. An object
 * whose sections differ in size from the module's pieces is not the one the
 * module was linked from, and is left out. */
#define _GNU_SOURCE
#include <dirent.h>
#include <elf.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include "hlmrun.h"
#include "load.h"

#define MAX_PIECES 64
#define MAX_SEGMENT_NAMES 256

struct Piece {
    char name[64];
    uint32_t offset, length;
};

struct InputObject {
    char stem[64]; /* NAME of NAME.OBJ */
    struct Piece pieces[MAX_PIECES];
    int pieceCount;
};

struct MapLayout {
    char codeSegments[MAX_SEGMENT_NAMES][64];
    int codeSegmentCount;
};

/* The map shows at most 20 characters of a segment name: a name of 20
 * there stands for every name that begins with it. */
#define MAP_NAME_WIDTH 20

static int sameSegment(const char* inMap, const char* name) {
    if (strlen(inMap) == MAP_NAME_WIDTH) return strncmp(inMap, name, MAP_NAME_WIDTH) == 0;
    return strcmp(inMap, name) == 0;
}

static int isCodeSegment(const struct MapLayout* layout, const char* name) {
    for (int i = 0; i < layout->codeSegmentCount; ++i)
        if (sameSegment(layout->codeSegments[i], name)) return 1;
    return 0;
}

/* The ELF object for `stem` in `dir` (stem.o, case-blind), or NULL. */
static char* findObject(const char* dir, const char* stem) {
    size_t length = strlen(stem) + 3;
    char* fileName = checkedAlloc(length);
    snprintf(fileName, length, "%s.o", stem);
    char* found = findCaseBlind(dir, fileName);
    free(fileName);
    return found;
}

static unsigned char* readFile(const char* path, size_t* size) {
    FILE* file = fopen(path, "rb");
    if (!file) return NULL;
    unsigned char* bytes = NULL;
    size_t used = 0, room = 0;
    for (;;) {
        if (used == room) {
            if (room >= (64u << 20)) break; /* not an object of a module */
            room = room ? room * 2 : 65536;
            unsigned char* grown = realloc(bytes, room);
            if (!grown) break;
            bytes = grown;
        }
        size_t got = fread(bytes + used, 1, room - used, file);
        used += got;
        if (got == 0) break;
    }
    int ok = !ferror(file) && used < room;
    fclose(file);
    if (!ok) {
        free(bytes);
        return NULL;
    }
    *size = used;
    return bytes;
}

/* A section name from the section name table, or NULL when out of range. */
static const char* sectionName(const unsigned char* bytes, size_t size, const Elf32_Shdr* names, Elf32_Word at) {
    if (names->sh_offset > size || names->sh_size > size - names->sh_offset || at >= names->sh_size) return NULL;
    const char* text = (const char*)bytes + names->sh_offset + at;
    if (!memchr(text, 0, names->sh_size - at)) return NULL;
    return text;
}

/* Places the sections of the object in `bytes`; 0 when it is no i386
 * relocatable ELF object with debug information, or not the one linked. */
static int placeSections(unsigned char* bytes, size_t size, const struct InputObject* input,
                         const struct MapLayout* layout, const struct Loaded* loaded) {
    if (size < sizeof(Elf32_Ehdr)) return 0;
    Elf32_Ehdr* header = (Elf32_Ehdr*)bytes;
    if (memcmp(header->e_ident, ELFMAG, SELFMAG) != 0 || header->e_ident[EI_CLASS] != ELFCLASS32 ||
        header->e_ident[EI_DATA] != ELFDATA2LSB || header->e_type != ET_REL || header->e_machine != EM_386 ||
        header->e_shentsize != sizeof(Elf32_Shdr) || header->e_shoff > size ||
        (size_t)header->e_shnum * sizeof(Elf32_Shdr) > size - header->e_shoff || header->e_shstrndx >= header->e_shnum)
        return 0;
    Elf32_Shdr* sections = (Elf32_Shdr*)(bytes + header->e_shoff);
    const Elf32_Shdr* names = &sections[header->e_shstrndx];
    int debugInfo = 0;
    for (unsigned i = 1; i < header->e_shnum; ++i) {
        const char* name = sectionName(bytes, size, names, sections[i].sh_name);
        if (!name) return 0;
        if (strcmp(name, ".debug_info") == 0) debugInfo = 1;
        if (!(sections[i].sh_flags & SHF_ALLOC)) continue;
        int placed = 0;
        for (int k = 0; k < input->pieceCount && !placed; ++k) {
            if (!sameSegment(input->pieces[k].name, name)) continue;
            if (sections[i].sh_size != input->pieces[k].length) return 0;
            int inCode = isCodeSegment(layout, name);
            const unsigned char* image = inCode ? loaded->code : loaded->data;
            uint32_t base = inCode ? loaded->codeBase : loaded->dataBase;
            if (input->pieces[k].offset < base) return 0;
            sections[i].sh_addr = (Elf32_Addr)(uintptr_t)(image + (input->pieces[k].offset - base));
            placed = 1;
        }
        if (!placed) sections[i].sh_flags &= ~(Elf32_Word)SHF_ALLOC;
    }
    return debugInfo;
}

/* Reads the map's segment tables and its "Module" sections, handing each
 * input object to `found`. */
static void readInputObjects(const char* mapPath,
                             void (*found)(const struct InputObject*, const struct MapLayout*, void*), void* context) {
    FILE* map = fopen(mapPath, "rb");
    if (!map) return;
    static struct MapLayout layout;
    static struct InputObject input;
    layout.codeSegmentCount = 0;
    int inCodeTable = 0, inModule = 0;
    char line[512];
    while (fgets(line, sizeof line, map)) {
        line[strcspn(line, "\r\n")] = 0;
        if (strcmp(line, "Code Segment Table") == 0) {
            inCodeTable = 1;
            continue;
        }
        if (inCodeTable) {
            /* "00000000 00000116  PARA  PUBLIC   .text                CODE":
             * the name at column 34, 20 characters wide */
            char name[64];
            if (line[0] == 0) {
                inCodeTable = 0;
            } else if (strlen(line) > 34 && sscanf(line + 34, "%20s", name) == 1 &&
                       layout.codeSegmentCount < MAX_SEGMENT_NAMES && !isCodeSegment(&layout, name)) {
                snprintf(layout.codeSegments[layout.codeSegmentCount++], sizeof layout.codeSegments[0], "%s", name);
            }
            continue;
        }
        if (strncmp(line, "Module ", 7) == 0) {
            if (inModule) found(&input, &layout, context);
            memset(&input, 0, sizeof input);
            const char* file = line + 7;
            size_t length = strcspn(file, "(");
            const char* base = file;
            for (size_t i = 0; i < length; ++i)
                if (file[i] == '\\' || file[i] == '/' || file[i] == ':') base = file + i + 1;
            size_t stem = (size_t)(file + length - base);
            const char* dot = memchr(base, '.', stem);
            if (dot) stem = (size_t)(dot - base);
            snprintf(input.stem, sizeof input.stem, "%.*s", (int)stem, base);
            inModule = 1;
            continue;
        }
        if (!inModule) continue;
        if (strcmp(line, "  Groups:") == 0 || strncmp(line, "Relocation Items", 16) == 0 ||
            strncmp(line, "Import Items", 12) == 0 || strncmp(line, "Export Items", 12) == 0) {
            found(&input, &layout, context);
            inModule = 0;
            continue;
        }
        /* "    .text                00000000 00000116" */
        char name[64];
        unsigned offset, length;
        if (line[0] == ' ' && sscanf(line, "%20s %8x %8x", name, &offset, &length) == 3 &&
            input.pieceCount < MAX_PIECES) {
            snprintf(input.pieces[input.pieceCount].name, sizeof input.pieces[0].name, "%s", name);
            input.pieces[input.pieceCount].offset = offset;
            input.pieces[input.pieceCount++].length = length;
        }
    }
    if (inModule) found(&input, &layout, context);
    fclose(map);
}

struct Collecting {
    const struct Loaded* loaded;
    char* dir;
    void (*hand)(unsigned char* bytes, size_t size);
};

static void collectObject(const struct InputObject* input, const struct MapLayout* layout, void* context) {
    struct Collecting* collecting = context;
    if (input->stem[0] == 0) return;
    char* path = findObject(collecting->dir, input->stem);
    if (!path) return;
    size_t size;
    unsigned char* bytes = readFile(path, &size);
    if (bytes && placeSections(bytes, size, input, layout, collecting->loaded)) {
        if (verbose) fprintf(stderr, "hlmrun: %s: debug information from %s\n", collecting->loaded->file.path, path);
        collecting->hand(bytes, size);
    } else {
        free(bytes);
    }
    free(path);
}

void handDebugObjects(const struct Loaded* loaded, void (*hand)(unsigned char* bytes, size_t size)) {
    if (!loaded->symbolSource) return;
    const char* slash = strrchr(loaded->file.path, '/');
    struct Collecting collecting = {loaded, NULL, hand};
    collecting.dir =
        slash ? copyText(loaded->file.path, slash == loaded->file.path ? 1 : (size_t)(slash - loaded->file.path))
              : copyText(".", 1);
    readInputObjects(loaded->symbolSource, collectObject, &collecting);
    free(collecting.dir);
}

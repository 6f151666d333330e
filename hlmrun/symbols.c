/* A loaded module's public symbols, for fault reports and the debugger:
 * from its map file (the "Publics By Address" lines the linker writes:
 * kind, eight hexadecimal digits of address, name), NAME.MAP beside the
 * module unless --map names another; failing that, from the module's own
 * debug records. A map address is an image offset plus the image's load
 * base, which is 0 for ordinary modules; for the module types linked at a
 * base, the base is found from the map itself (readLoadBases). */
#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <dirent.h>

#include "hlmrun.h"

static void addSymbol(struct Loaded* loaded, size_t* room, const char* name, size_t length, uint32_t offset,
                      int inCode) {
    uint32_t imageLength = inCode ? loaded->file.codeImageLength : loaded->file.dataImageLength;
    if (offset > imageLength) return; /* not in the image: of no use for addresses */
    if (loaded->symbolCount == *room) {
        *room = *room ? *room * 2 : 64;
        loaded->symbols = realloc(loaded->symbols, *room * sizeof *loaded->symbols);
        if (!loaded->symbols) fail("out of memory");
    }
    struct Symbol* symbol = &loaded->symbols[loaded->symbolCount++];
    symbol->name = copyText(name, length);
    symbol->offset = offset;
    symbol->inCode = inCode;
}

/* NAME.MAP (case-blind) in the module's directory. */
static char* besideMap(const char* modulePath) {
    const char* slash = strrchr(modulePath, '/');
    const char* base = slash ? slash + 1 : modulePath;
    const char* dot = strrchr(base, '.');
    int stem = (int)(dot ? (size_t)(dot - base) : strlen(base));
    char dir[4096], fileName[4096];
    snprintf(dir, sizeof dir, "%.*s", slash ? (int)(slash - modulePath) + (slash == modulePath) : 1,
             slash ? modulePath : ".");
    snprintf(fileName, sizeof fileName, "%.*s.MAP", stem, base);
    return findCaseBlind(dir, fileName);
}

#define MAX_TABLE_ENTRIES 1024

struct SegmentEntry {
    char name[24];
    uint32_t start, length;
};

/* The base from one piece: its address minus the start of the one entry
 * of `table` with its name and length; 0 when there is not exactly one. */
static int baseFrom(const struct SegmentEntry* table, int count, const char* name, uint32_t address, uint32_t length,
                    uint32_t* base) {
    int matches = 0;
    uint32_t start = 0;
    for (int i = 0; i < count; ++i)
        if (table[i].length == length && strcmp(table[i].name, name) == 0) {
            ++matches;
            start = table[i].start;
        }
    if (matches != 1 || address < start) return 0;
    *base = address - start;
    return 1;
}

/* The load bases of the map's addresses. The segment tables give each
 * segment's start as an image offset; the "Module" sections give the same
 * pieces' addresses with the base added. */
static void readLoadBases(FILE* map, struct Loaded* loaded) {
    static struct SegmentEntry code[MAX_TABLE_ENTRIES], data[MAX_TABLE_ENTRIES];
    int codeCount = 0, dataCount = 0, table = 0, inSegments = 0, haveCode = 0, haveData = 0;
    char line[512];
    while (fgets(line, sizeof line, map) && !(haveCode && haveData)) {
        line[strcspn(line, "\r\n")] = 0;
        if (strcmp(line, "Code Segment Table") == 0 || strcmp(line, "Data Segment Table") == 0) {
            table = line[0] == 'C' ? 1 : 2;
            continue;
        }
        if (table) {
            /* "00000000 000000BA  PARA  PUBLIC   _TEXT                CODE" */
            unsigned start, length;
            char name[24];
            if (line[0] == 0) {
                table = 0;
            } else if (sscanf(line, "%8x %8x", &start, &length) == 2 && strlen(line) > 34 &&
                       sscanf(line + 34, "%20s", name) == 1) {
                struct SegmentEntry* entry = NULL;
                if (table == 1 && codeCount < MAX_TABLE_ENTRIES) entry = &code[codeCount++];
                if (table == 2 && dataCount < MAX_TABLE_ENTRIES) entry = &data[dataCount++];
                if (entry) {
                    snprintf(entry->name, sizeof entry->name, "%s", name);
                    entry->start = start;
                    entry->length = length;
                }
            }
            continue;
        }
        if (strcmp(line, "  Segments:") == 0 || strcmp(line, "  Groups:") == 0) {
            inSegments = line[2] == 'S';
            continue;
        }
        /* "    _TEXT                00100000 000000BA" */
        unsigned address, length;
        char name[24];
        if (inSegments && sscanf(line, "%20s %8x %8x", name, &address, &length) == 3) {
            if (!haveCode) haveCode = baseFrom(code, codeCount, name, address, length, &loaded->codeBase);
            if (!haveData) haveData = baseFrom(data, dataCount, name, address, length, &loaded->dataBase);
        }
    }
}

static int readMap(struct Loaded* loaded, const char* path) {
    FILE* map = fopen(path, "rb");
    if (!map) return 0;
    readLoadBases(map, loaded);
    rewind(map);
    char line[512];
    size_t room = 0;
    int inTable = 0;
    while (fgets(line, sizeof line, map)) {
        size_t length = strcspn(line, "\r\n");
        line[length] = 0;
        if (strcmp(line, "Publics By Address") == 0) {
            inTable = 1;
            continue;
        }
        if (!inTable) continue;
        if (length == 0) break;
        /* "  CODE 0000012A name    (module)" */
        int inCode = strncmp(line, "  CODE ", 7) == 0;
        if (!inCode && strncmp(line, "  DATA ", 7) != 0) continue;
        char* end;
        unsigned long address = strtoul(line + 7, &end, 16);
        if (end != line + 15 || *end != ' ') continue;
        const char* name = end + 1;
        size_t nameLength = strcspn(name, " ");
        uint32_t base = inCode ? loaded->codeBase : loaded->dataBase;
        if (nameLength > 0 && address >= base)
            addSymbol(loaded, &room, name, nameLength, (uint32_t)address - base, inCode);
    }
    fclose(map);
    return 1;
}

static void readDebugRecords(struct Loaded* loaded) {
    size_t room = 0;
    uint32_t cursor = 0;
    for (uint32_t i = 0; i < loaded->file.debugRecordCount; ++i) {
        unsigned kind;
        uint32_t offset;
        struct Name name;
        nextDebugRecord(&loaded->file, &cursor, &kind, &offset, &name);
        if (kind == 0 || kind == 1) addSymbol(loaded, &room, name.text, name.length, offset, kind == 1);
    }
}

static int bySymbolPlace(const void* a, const void* b) {
    const struct Symbol *x = a, *y = b;
    if (x->inCode != y->inCode) return x->inCode - y->inCode;
    return x->offset < y->offset ? -1 : x->offset > y->offset;
}

void readSymbols(struct Loaded* loaded, const char* mapPath) {
    char* path = mapPath ? copyText(mapPath, strlen(mapPath)) : besideMap(loaded->file.path);
    if (path && readMap(loaded, path)) {
        loaded->symbolSource = path;
    } else {
        if (mapPath) fail("%s: cannot open the map file", mapPath);
        free(path);
        readDebugRecords(loaded);
    }
    if (loaded->symbolCount > 1) qsort(loaded->symbols, loaded->symbolCount, sizeof *loaded->symbols, bySymbolPlace);
}

const struct Symbol* nearestSymbol(const struct Loaded* loaded, int inCode, uint32_t offset) {
    const struct Symbol* best = NULL;
    for (size_t i = 0; i < loaded->symbolCount; ++i) {
        const struct Symbol* symbol = &loaded->symbols[i];
        if (symbol->inCode == inCode && symbol->offset <= offset) best = symbol;
    }
    return best;
}

/* A loaded module's public symbols, for fault reports and the debugger:
 * from its map file (the "Publics By Address" lines the linker writes:
 * kind, eight hexadecimal digits of address, name), NAME.MAP beside the
 * module unless --map names another; failing that, from the module's own
 * debug records. Ordinary modules are linked at address 0, so a map address
 * is the image offset. */
#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <dirent.h>

#include "hlmrun.h"

static void addSymbol(struct Loaded *loaded, size_t *room, const char *name, size_t length, uint32_t offset,
                      int inCode) {
    uint32_t imageLength = inCode ? loaded->file.codeImageLength : loaded->file.dataImageLength;
    if (offset > imageLength) return;  /* not in the image: of no use for addresses */
    if (loaded->symbolCount == *room) {
        *room = *room ? *room * 2 : 64;
        loaded->symbols = realloc(loaded->symbols, *room * sizeof *loaded->symbols);
        if (!loaded->symbols) fail("out of memory");
    }
    struct Symbol *symbol = &loaded->symbols[loaded->symbolCount++];
    symbol->name = copyText(name, length);
    symbol->offset = offset;
    symbol->inCode = inCode;
}

/* NAME.MAP (case-blind) in the module's directory. */
static char *besideMap(const char *modulePath) {
    const char *slash = strrchr(modulePath, '/');
    const char *base = slash ? slash + 1 : modulePath;
    const char *dot = strrchr(base, '.');
    size_t stem = dot ? (size_t)(dot - base) : strlen(base);
    char dir[4096];
    snprintf(dir, sizeof dir, "%.*s", slash ? (int)(slash - modulePath) + (slash == modulePath) : 1,
             slash ? modulePath : ".");
    DIR *listing = opendir(dir);
    if (!listing) return NULL;
    char *found = NULL;
    for (struct dirent *entry; !found && (entry = readdir(listing));) {
        if (strlen(entry->d_name) != stem + 4 || strncasecmp(entry->d_name, base, stem) != 0 ||
            strcasecmp(entry->d_name + stem, ".MAP") != 0)
            continue;
        size_t length = strlen(dir) + strlen(entry->d_name) + 2;
        found = checkedAlloc(length);
        snprintf(found, length, "%s/%s", dir, entry->d_name);
    }
    closedir(listing);
    return found;
}

static int readMap(struct Loaded *loaded, const char *path) {
    FILE *map = fopen(path, "rb");
    if (!map) return 0;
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
        char *end;
        unsigned long address = strtoul(line + 7, &end, 16);
        if (end != line + 15 || *end != ' ') continue;
        const char *name = end + 1;
        size_t nameLength = strcspn(name, " ");
        if (nameLength > 0) addSymbol(loaded, &room, name, nameLength, (uint32_t)address, inCode);
    }
    fclose(map);
    return 1;
}

static void readDebugRecords(struct Loaded *loaded) {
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

static int bySymbolPlace(const void *a, const void *b) {
    const struct Symbol *x = a, *y = b;
    if (x->inCode != y->inCode) return x->inCode - y->inCode;
    return x->offset < y->offset ? -1 : x->offset > y->offset;
}

void readSymbols(struct Loaded *loaded, const char *mapPath) {
    char *path = mapPath ? copyText(mapPath, strlen(mapPath)) : besideMap(loaded->file.path);
    if (path && readMap(loaded, path)) {
        loaded->symbolSource = path;
    } else {
        if (mapPath) fail("%s: cannot open the map file", mapPath);
        free(path);
        readDebugRecords(loaded);
    }
    if (loaded->symbolCount > 1) qsort(loaded->symbols, loaded->symbolCount, sizeof *loaded->symbols, bySymbolPlace);
}

const struct Symbol *nearestSymbol(const struct Loaded *loaded, int inCode, uint32_t offset) {
    const struct Symbol *best = NULL;
    for (size_t i = 0; i < loaded->symbolCount; ++i) {
        const struct Symbol *symbol = &loaded->symbols[i];
        if (symbol->inCode == inCode && symbol->offset <= offset) best = symbol;
    }
    return best;
}

/* Loading: a module and, first, the auto-load modules it names. Each module
 * is read and checked (module_file.c), its auto-load modules are found and
 * loaded, then its images are mapped at 4096-aligned addresses (code read,
 * write, execute; data read, write, zero beyond the bytes in the file), its
 * relocations are applied and its imports bound:
 *   relocation: the load address of the image bit 31 names is added to the
 *     32-bit field at the offset (bits 29-0) of the image bit 30 names;
 *   import fix-up: segment-relative (bit 31 set) field += address;
 *     self-relative (the field holds displacement - 4) field += address -
 *     field address.
 * An import binds to the first of the module's auto-load modules, in the
 * order of its auto-load table (the linker writes the MODULE line's names
 * last first), that offers it: a host library through the host table, a
 * loaded module through its export table; failing that, to the host
 * library. The auto-load modules are loaded in the same order. */
#define _GNU_SOURCE
#include <dirent.h>
#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/mman.h>
#include <unistd.h>

#include "hlmrun.h"
#include "load.h"

#define PAGE_SIZE 4096u
#define MAX_DEPTH 64

static char** searchDirs;
static size_t searchDirCount;

static void addSearchDirs(const char* list) {
    const char* at = list;
    while (at && *at) {
        const char* end = strchr(at, ':');
        size_t length = end ? (size_t)(end - at) : strlen(at);
        if (length > 0) {
            searchDirs = realloc(searchDirs, (searchDirCount + 1) * sizeof *searchDirs);
            if (!searchDirs) fail("out of memory");
            searchDirs[searchDirCount++] = copyText(at, length);
        }
        at = end ? end + 1 : NULL;
    }
}

void setSearchPath(const char* option) {
    addSearchDirs(option);
    addSearchDirs(getenv("HLM_PATH"));
}

static char* directoryOf(const char* path) {
    const char* slash = strrchr(path, '/');
    if (!slash) return copyText(".", 1);
    if (slash == path) return copyText("/", 1);
    return copyText(path, (size_t)(slash - path));
}

/* The module file for auto-load name `name` of the module at `dependent`. */
static char* findModuleFile(const struct Name* name, const char* dependent) {
    char fileName[300];
    int hasExtension = memchr(name->text, '.', name->length) != NULL;
    snprintf(fileName, sizeof fileName, "%.*s%s", (int)name->length, name->text, hasExtension ? "" : ".HLM");
    for (size_t i = 0; i < searchDirCount; ++i) {
        char* found = findCaseBlind(searchDirs[i], fileName);
        if (found) return found;
    }
    char* own = directoryOf(dependent);
    char* found = findCaseBlind(own, fileName);
    free(own);
    return found;
}

struct Loaded** loadedModules; /* in load order: every module after its auto-load modules */
size_t loadedCount;
int verbose;

static unsigned char* mapImage(const char* path, uint32_t length, int executable) {
    size_t size = ((size_t)length + PAGE_SIZE - 1) / PAGE_SIZE * PAGE_SIZE;
    if (size == 0) size = PAGE_SIZE;
    int protection = PROT_READ | PROT_WRITE | (executable ? PROT_EXEC : 0);
    void* at = mmap(NULL, size, protection, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (at == MAP_FAILED) fail("%s: cannot map %zu bytes for an image", path, size);
    return at; /* anonymous pages are zero-filled and page-aligned */
}

static void addToField(unsigned char* field, uint32_t value) {
    uint32_t old;
    memcpy(&old, field, 4);
    old += value;
    memcpy(field, &old, 4);
}

static unsigned char* imageOf(const struct Loaded* loaded, uint32_t inCode) {
    return inCode ? loaded->code : loaded->data;
}

static void applyRelocations(const struct Loaded* loaded) {
    const struct Module* module = &loaded->file;
    for (uint32_t i = 0; i < module->relocationCount; ++i) {
        uint32_t entry = relocationEntry(module, i);
        unsigned char* target = imageOf(loaded, entry & 0x80000000);
        unsigned char* field = imageOf(loaded, entry & 0x40000000) + (entry & 0x3FFFFFFF);
        addToField(field, (uint32_t)(uintptr_t)target);
    }
}

void* exportedAddress(const struct Loaded* loaded, const struct Name* name, int* inCode) {
    uint32_t cursor = 0;
    for (uint32_t i = 0; i < loaded->file.exportCount; ++i) {
        struct ExportEntry entry;
        nextExport(&loaded->file, &cursor, &entry);
        if (entry.name.length != name->length || memcmp(entry.name.text, name->text, name->length) != 0) continue;
        uint32_t offset = entry.value & 0x7FFFFFFF;
        int code = (entry.value & 0x80000000) != 0;
        uint32_t length = code ? loaded->file.codeImageLength : loaded->file.dataImageLength;
        if (offset >= length && !(offset == 0 && length == 0))
            fail("%s: export %.*s (offset %u) lies outside its image", loaded->file.path, (int)name->length, name->text,
                 offset);
        if (inCode) *inCode = code;
        return imageOf(loaded, code) + offset;
    }
    return NULL;
}

/* The loaded module an auto-load name stands for (found by file name). */
static struct Loaded* loadedByName(const struct Name* name) {
    char fileName[300];
    int hasExtension = memchr(name->text, '.', name->length) != NULL;
    snprintf(fileName, sizeof fileName, "%.*s%s", (int)name->length, name->text, hasExtension ? "" : ".HLM");
    for (size_t i = 0; i < loadedCount; ++i) {
        const char* path = loadedModules[i]->file.path;
        const char* slash = strrchr(path, '/');
        if (strcasecmp(slash ? slash + 1 : path, fileName) == 0) return loadedModules[i];
    }
    return NULL;
}

static void* bindingFor(const struct Loaded* loaded, const struct Name* import) {
    const struct Module* module = &loaded->file;
    uint32_t cursor = 0;
    for (uint32_t i = 0; i < module->autoLoadCount; ++i) {
        struct Name name;
        nextAutoLoad(module, &cursor, &name);
        void* address = NULL;
        if (isHostLibrary(&name)) {
            char library[300];
            snprintf(library, sizeof library, "%.*s", (int)name.length, name.text);
            address = hostSymbol(library, import);
        } else {
            struct Loaded* provider = loadedByName(&name);
            if (provider) address = exportedAddress(provider, import, NULL);
        }
        if (address) return address;
    }
    return hostSymbol(NULL, import);
}

static void bindImports(const struct Loaded* loaded) {
    const struct Module* module = &loaded->file;
    uint32_t cursor = 0;
    for (uint32_t i = 0; i < module->importCount; ++i) {
        struct ImportEntry entry;
        nextImport(module, &cursor, &entry);
        void* address = bindingFor(loaded, &entry.name);
        if (!address)
            fail("%s: import %.*s is provided by none of the module's auto-load modules nor the host library",
                 module->path, (int)entry.name.length, entry.name.text);
        for (uint32_t k = 0; k < entry.fixupCount; ++k) {
            uint32_t fixup = readU32(entry.fixups + 4 * k);
            unsigned char* field = imageOf(loaded, fixup & 0x40000000) + (fixup & 0x3FFFFFFF);
            if (fixup & 0x80000000)
                addToField(field, (uint32_t)(uintptr_t)address);
            else
                addToField(field, (uint32_t)(uintptr_t)address - (uint32_t)(uintptr_t)field);
        }
    }
}

/* The chain of modules being loaded, for the message on a circular list. */
static struct Loaded* chain[MAX_DEPTH];
static size_t chainLength;

static void failCircular(const struct Loaded* again) {
    char text[2048] = "";
    size_t used = 0;
    size_t first = 0;
    while (chain[first] != again) ++first;
    for (size_t i = first; i < chainLength && used < sizeof text; ++i)
        used += (size_t)snprintf(text + used, sizeof text - used, "%s -> ", chain[i]->file.name);
    fail("%s: circular auto-load list: %s%s", chain[chainLength - 1]->file.path, text, again->file.name);
}

static struct Loaded* loadFile(const char* path, const char* mapPath);

static void loadAutoLoadModules(struct Loaded* loaded) {
    const struct Module* module = &loaded->file;
    uint32_t cursor = 0;
    for (uint32_t i = 0; i < module->autoLoadCount; ++i) {
        struct Name name;
        nextAutoLoad(module, &cursor, &name);
        if (isHostLibrary(&name)) {
            if (verbose)
                fprintf(stderr, "hlmrun: %s: auto-load module %.*s: the host library\n", module->path, (int)name.length,
                        name.text);
            continue;
        }
        char* path = findModuleFile(&name, module->path);
        if (!path)
            fail(
                "%s: auto-load module %.*s not found (looked for %.*s.HLM on --path, HLM_PATH and in the "
                "module's directory)",
                module->path, (int)name.length, name.text, (int)name.length, name.text);
        if (verbose)
            fprintf(stderr, "hlmrun: %s: auto-load module %.*s: %s\n", module->path, (int)name.length, name.text, path);
        loadFile(path, NULL);
    }
}

static struct Loaded* loadFile(const char* path, const char* mapPath) {
    char resolved[PATH_MAX];
    const char* identity = realpath(path, resolved) ? resolved : path;
    for (size_t i = 0; i < loadedCount; ++i) {
        if (strcmp(loadedModules[i]->hostPath, identity) != 0) continue;
        if (loadedModules[i]->state == LOADING) failCircular(loadedModules[i]);
        return loadedModules[i]; /* reached a second time: loaded once */
    }
    for (size_t i = 0; i < chainLength; ++i)
        if (strcmp(chain[i]->hostPath, identity) == 0) failCircular(chain[i]);
    if (chainLength == MAX_DEPTH) fail("%s: auto-load modules nested more than %d deep", path, MAX_DEPTH);

    struct Loaded* loaded = checkedAlloc(sizeof *loaded);
    memset(loaded, 0, sizeof *loaded);
    readModule(&loaded->file, path);
    loaded->hostPath = copyText(identity, strlen(identity));
    loaded->state = LOADING;
    chain[chainLength++] = loaded;
    loadAutoLoadModules(loaded);
    --chainLength;

    const struct Module* module = &loaded->file;
    loaded->code = mapImage(path, module->codeImageLength, 1);
    loaded->data = mapImage(path, module->dataImageLength, 0);
    memcpy(loaded->code, module->bytes + module->codeImageOffset, module->codeImageLength);
    memcpy(loaded->data, module->bytes + module->dataImageOffset, module->dataBytesInFile);
    applyRelocations(loaded);
    bindImports(loaded);
    readSymbols(loaded, mapPath);
    loaded->state = LOADED;
    if (verbose) {
        fprintf(stderr, "hlmrun: %s: module %s%s, code image at 0x%08X (%u bytes), data image at 0x%08X (%u bytes)\n",
                path, module->name, module->packed ? " (packed)" : "", (unsigned)(uintptr_t)loaded->code,
                module->codeImageLength, (unsigned)(uintptr_t)loaded->data, module->dataImageLength);
        fprintf(stderr, "hlmrun: %s: %u relocations, %u imports, %u exports, %zu symbols%s%s\n", path,
                module->relocationCount, module->importCount, module->exportCount, loaded->symbolCount,
                loaded->symbolSource ? " from " : "", loaded->symbolSource ? loaded->symbolSource : "");
    }

    loadedModules = realloc(loadedModules, (loadedCount + 1) * sizeof *loadedModules);
    if (!loadedModules) fail("out of memory");
    loadedModules[loadedCount++] = loaded;
    return loaded;
}

struct Loaded* loadModule(const char* path, const char* mapPath) {
    return loadFile(path, mapPath);
}

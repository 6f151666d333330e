/* Reads a module file into memory and checks it before anything is mapped:
 * the signature, the format version (a packed module is expanded in memory
 * first), the places of both images and of every table against the file
 * size, and each table entry by walking the tables once. All sums are taken
 * in 64 bits, so no offset or count can wrap past the checks. */
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include "hlmrun.h"

/* Turns a path into a filled-in struct Module, or ends the process through fail(). readModule gets
   the bytes, expanding them if packed, and checkModuleBytes then checks the header, the images and
   the tables in that order, each stage relying on fields the one before has filled or bounded. The
   cursor functions (nextImport and its siblings) serve both this checking pass and the loader's
   later walks. Names and fix-up lists are pointers into module->bytes, not copies, so that buffer
   must live as long as anything read from the module. */
#define SIGNATURE_TEXT "Halvern Loadable Module"
/* 23 characters of text plus the closing 0x1A byte. */
#define SIGNATURE_LENGTH 24
#define FIXED_HEADER_SIZE 130
#define FORMAT_VERSION 4
#define PACKED_FORMAT_VERSION 0x84

/* Little-endian, built byte by byte because table fields follow names of any length and so may be
   unaligned: 78 56 34 12 gives 0x12345678. The casts come before the shifts, as a byte of 0x80 or
   more shifted by 24 would overflow a signed int. */
uint32_t readU32(const unsigned char* at) {
    return (uint32_t)at[0] | (uint32_t)at[1] << 8 | (uint32_t)at[2] << 16 | (uint32_t)at[3] << 24;
}

/* A struct Name is not zero-terminated, so the lengths are compared first; "Foo" therefore does
   not match "FooBar", and memcmp stays inside both texts. */
int nameIs(const struct Name* name, const char* text) {
    return strlen(text) == name->length && memcmp(name->text, text, name->length) == 0;
}

int nameIsCaseBlind(const struct Name* name, const char* text) {
    return strlen(text) == name->length && strncasecmp(name->text, text, name->length) == 0;
}

/* Returns a malloc'ed buffer the caller owns. The buffer doubles from 64 KiB and is refused once 1
   GiB is full, so the size always fits the 32-bit result. An empty file gives size 0 with a valid
   buffer, and fails later at the signature. */
static unsigned char* readWholeFile(const char* path, uint32_t* sizeOut) {
    FILE* file = fopen(path, "rb");
    if (!file) fail("%s: cannot open the module file (%s)", path, strerror(errno));
    unsigned char* bytes = NULL;
    size_t size = 0, room = 0;
    for (;;) {
        if (size == room) {
            if (room >= 0x40000000) fail("%s: the file is too large for a module", path);
            room = room ? room * 2 : 65536;
            bytes = realloc(bytes, room);
            if (!bytes) fail("%s: out of memory", path);
        }
        size_t got = fread(bytes + size, 1, room - size, file);
        size += got;
        /* The room asked for is never zero here, so 0 bytes means end of file or an error; ferror
           below tells them apart. */
        if (got == 0) break;
    }
    if (ferror(file)) fail("%s: cannot read the module file", path);
    fclose(file);
    *sizeOut = (uint32_t)size;
    return bytes;
}

/* A table of `count` entries of at least `entrySize` bytes at `offset`. */
static void checkTablePlace(const struct Module* module, const char* table, uint32_t offset, uint32_t count,
                            uint32_t entrySize) {
    /* An empty table's offset is not looked at, so it may hold any value. */
    if (count == 0) return;
    /* `entrySize` is the least an entry can take, so this is only a first bound for tables with
       names; the walk in checkTables finds the rest. In 32 bits, offset 0xFFFFFFFC with two 4-byte
       entries would wrap to 4 and pass. */
    if ((uint64_t)offset + (uint64_t)count * entrySize > module->size)
        fail("%s: the %s (%u entries at offset %u) runs past the end of the file (%u bytes)", module->path, table,
             count, offset, module->size);
    if (offset < (uint64_t)module->dataImageOffset + module->dataImageLength)
        fail("%s: the %s at offset %u overlaps the images", module->path, table, offset);
}

static void readHeader(struct Module* module) {
    const unsigned char* b = module->bytes;
    /* The last signature byte is compared apart from the text, since the string literal has a
       terminating zero in that place. The size test comes first so that a short file is not read
       past its end. */
    if (module->size < SIGNATURE_LENGTH || memcmp(b, SIGNATURE_TEXT, SIGNATURE_LENGTH - 1) != 0 ||
        b[SIGNATURE_LENGTH - 1] != 0x1A)
        fail("%s: not a module file (no module signature)", module->path);
    /* Covers every fixed read below, the last of which ends at byte 122. */
    if (module->size < FIXED_HEADER_SIZE) fail("%s: the file ends inside the module header", module->path);
    uint32_t version = readU32(b + 24);
    if (version != FORMAT_VERSION) fail("%s: format version %u is not one hlmrun reads", module->path, version);

    unsigned nameLength = b[28];
    if (nameLength > 12) fail("%s: the module name field holds %u characters (at most 12)", module->path, nameLength);
    memcpy(module->name, b + 29, nameLength);
    module->name[nameLength] = 0;
    module->codeImageOffset = readU32(b + 42);
    module->codeImageLength = readU32(b + 46);
    module->dataImageOffset = readU32(b + 50);
    module->dataImageLength = readU32(b + 54);
    module->autoLoadOffset = readU32(b + 70);
    module->autoLoadCount = readU32(b + 74);
    module->relocationOffset = readU32(b + 78);
    module->relocationCount = readU32(b + 82);
    module->importOffset = readU32(b + 86);
    module->importCount = readU32(b + 90);
    module->exportOffset = readU32(b + 94);
    module->exportCount = readU32(b + 98);
    module->debugInfoOffset = readU32(b + 102);
    module->debugRecordCount = readU32(b + 106);
    module->startOffset = readU32(b + 110);
    module->exitOffset = readU32(b + 114);
    module->checkOffset = readU32(b + 118);
}

/* An offset equal to the length is already outside. As start and exit are checked for every
   module, even with offset 0, a module with an empty code image is refused. */
static void checkProcedure(const struct Module* module, const char* what, uint32_t offset) {
    if (offset >= module->codeImageLength)
        fail("%s: the %s procedure (offset %u) lies outside the code image (%u bytes)", module->path, what, offset,
             module->codeImageLength);
}

static void checkImages(struct Module* module) {
    if (module->codeImageOffset < FIXED_HEADER_SIZE)
        fail("%s: the code image (offset %u) overlaps the fixed header", module->path, module->codeImageOffset);
    if ((uint64_t)module->codeImageOffset + module->codeImageLength > module->size)
        fail("%s: the code image (%u bytes at offset %u) runs past the end of the file (%u bytes)", module->path,
             module->codeImageLength, module->codeImageOffset, module->size);
    /* With the check above, this also proves that dataImageOffset is not beyond the file size,
       which the subtraction for dataBytesInFile needs in order not to wrap. */
    if ((uint64_t)module->dataImageOffset != (uint64_t)module->codeImageOffset + module->codeImageLength)
        fail("%s: the data image (offset %u) does not follow the code image", module->path, module->dataImageOffset);
    /* Images are placed with 30-bit offsets; the data image's zero tail may
     * be missing from the file, but its length must still be addressable. */
    if (module->codeImageLength > 0x3FFFFFFF || module->dataImageLength > 0x3FFFFFFF)
        fail("%s: an image is longer than 30-bit offsets reach", module->path);
    uint64_t dataEnd = (uint64_t)module->dataImageOffset + module->dataImageLength;
    /* The part of the data image the loader copies; the rest stays zero from the fresh mapping.
       With the data image at 1000, 500 bytes long, in a file of 1200 bytes, this is 200. */
    module->dataBytesInFile =
        dataEnd <= module->size ? module->dataImageLength : module->size - module->dataImageOffset;
    checkProcedure(module, "start", module->startOffset);
    checkProcedure(module, "exit", module->exitOffset);
    /* Offset 0 means the module has no check procedure; for start and exit, 0 is an ordinary
       offset. */
    if (module->checkOffset != 0) checkProcedure(module, "check", module->checkOffset);
}

/* A length-prefixed name at *at, which must end inside the file. */
static void readName(const struct Module* module, const char* table, uint32_t* at, struct Name* name) {
    /* The first test keeps the length byte itself inside the file. In a file of 100 bytes, a name
       of length 5 at offset 95 needs 6 bytes, up to 101, and is refused. */
    if (*at >= module->size || (uint64_t)*at + 1 + module->bytes[*at] > module->size)
        fail("%s: a name in the %s runs past the end of the file", module->path, table);
    name->length = module->bytes[*at];
    name->text = (const char*)module->bytes + *at + 1;
    *at += 1 + name->length;
}

/* Checks nothing itself: `index` must be below relocationCount, and checkTablePlace must have
   passed. Entries are all 4 bytes, so this table needs no cursor. */
uint32_t relocationEntry(const struct Module* module, uint32_t index) {
    return readU32(module->bytes + module->relocationOffset + 4 * index);
}

/* Entries vary in length, so they can only be reached in order: start with *cursor = 0 and call at
   most importCount times. The cursor counts from the start of the table. An entry named "Foo" with
   two fix-ups advances it by 1 + 3 + 4 + 8 = 16. */
void nextImport(const struct Module* module, uint32_t* cursor, struct ImportEntry* entry) {
    uint32_t at = module->importOffset + *cursor;
    readName(module, "import table", &at, &entry->name);
    if ((uint64_t)at + 4 > module->size) fail("%s: an import entry runs past the end of the file", module->path);
    entry->fixupCount = readU32(module->bytes + at);
    at += 4;
    if ((uint64_t)at + 4 * (uint64_t)entry->fixupCount > module->size)
        fail("%s: the fix-ups of import %.*s run past the end of the file", module->path, (int)entry->name.length,
             entry->name.text);
    /* Possibly unaligned, so callers read each fix-up with readU32. */
    entry->fixups = module->bytes + at;
    at += 4 * entry->fixupCount;
    *cursor = at - module->importOffset;
}

/* Bit 31 of the value selects the code image and the lower bits are the offset in it. The offset
   is not compared with the image here; exportedAddress does that when the export is looked up. */
void nextExport(const struct Module* module, uint32_t* cursor, struct ExportEntry* entry) {
    uint32_t at = module->exportOffset + *cursor;
    readName(module, "export table", &at, &entry->name);
    if ((uint64_t)at + 4 > module->size) fail("%s: an export entry runs past the end of the file", module->path);
    entry->value = readU32(module->bytes + at);
    *cursor = at + 4 - module->exportOffset;
}

void nextAutoLoad(const struct Module* module, uint32_t* cursor, struct Name* name) {
    uint32_t at = module->autoLoadOffset + *cursor;
    readName(module, "auto-load table", &at, name);
    *cursor = at - module->autoLoadOffset;
}

/* A record is a kind byte, a 4-byte offset and a name, hence the minimum of 6 bytes given to
   checkTablePlace. */
void nextDebugRecord(const struct Module* module, uint32_t* cursor, unsigned* kind, uint32_t* offset,
                     struct Name* name) {
    uint32_t at = module->debugInfoOffset + *cursor;
    if ((uint64_t)at + 5 > module->size) fail("%s: a debug record runs past the end of the file", module->path);
    *kind = module->bytes[at];
    *offset = readU32(module->bytes + at + 1);
    at += 5;
    readName(module, "debug records", &at, name);
    *cursor = at - module->debugInfoOffset;
}

/* Walks every table once, so that later walks cannot fail halfway through
 * binding; also checks every field a fix-up names lies inside its image. */
static void checkTables(const struct Module* module) {
    checkTablePlace(module, "relocation table", module->relocationOffset, module->relocationCount, 4);
    checkTablePlace(module, "import table", module->importOffset, module->importCount, 5);
    checkTablePlace(module, "export table", module->exportOffset, module->exportCount, 5);
    checkTablePlace(module, "auto-load table", module->autoLoadOffset, module->autoLoadCount, 1);
    checkTablePlace(module, "debug records", module->debugInfoOffset, module->debugRecordCount, 6);
    for (uint32_t i = 0; i < module->relocationCount; ++i) {
        uint32_t entry = relocationEntry(module, i);
        uint32_t length = entry & 0x40000000 ? module->codeImageLength : module->dataImageLength;
        /* The whole 4-byte field must fit: in an image of 100 bytes, offset 96 passes and 97
           fails. The length is the full one, so a field may lie in the data image's zero tail,
           which is mapped too. */
        if ((uint64_t)(entry & 0x3FFFFFFF) + 4 > length)
            fail("%s: relocation entry %u (0x%08X) names a field outside its image", module->path, i, entry);
    }
    uint32_t cursor = 0;
    for (uint32_t i = 0; i < module->importCount; ++i) {
        struct ImportEntry entry;
        nextImport(module, &cursor, &entry);
        for (uint32_t k = 0; k < entry.fixupCount; ++k) {
            uint32_t fixup = readU32(entry.fixups + 4 * k);
            uint32_t length = fixup & 0x40000000 ? module->codeImageLength : module->dataImageLength;
            if ((uint64_t)(fixup & 0x3FFFFFFF) + 4 > length)
                fail("%s: fix-up %u of import %.*s (0x%08X) names a field outside its image", module->path, k,
                     (int)entry.name.length, entry.name.text, fixup);
        }
    }
    cursor = 0;
    /* The entries are not used; the call is made for the bounds checks in nextExport. The two
       loops below work the same way. */
    for (uint32_t i = 0; i < module->exportCount; ++i) {
        struct ExportEntry entry;
        nextExport(module, &cursor, &entry);
    }
    cursor = 0;
    for (uint32_t i = 0; i < module->autoLoadCount; ++i) {
        struct Name name;
        nextAutoLoad(module, &cursor, &name);
    }
    cursor = 0;
    for (uint32_t i = 0; i < module->debugRecordCount; ++i) {
        unsigned kind;
        uint32_t offset;
        struct Name name;
        nextDebugRecord(module, &cursor, &kind, &offset, &name);
    }
}

/* The module keeps `path` and `bytes` as pointers, so both must outlive it. The caller must have
   set module->packed beforehand, as it is the one field carried across the memset. */
void checkModuleBytes(struct Module* module, const char* path, unsigned char* bytes, uint32_t size) {
    int packed = module->packed;
    memset(module, 0, sizeof *module);
    module->path = path;
    module->bytes = bytes;
    module->size = size;
    module->packed = packed;
    readHeader(module);
    checkImages(module);
    checkTables(module);
}

void readModule(struct Module* module, const char* path) {
    uint32_t size;
    unsigned char* bytes = readWholeFile(path, &size);
    memset(module, 0, sizeof *module);
    /* Must come before the header check, which accepts only the plain format version. What comes
       out of the expansion goes through the same checks as an ordinary file. */
    if (isPackedModule(bytes, size) || isPackedPlainFile(bytes, size)) {
        char error[200];
        uint32_t expandedSize;
        unsigned char* expanded = expandPacked(bytes, size, &expandedSize, error, sizeof error);
        if (!expanded) fail("%s: the packed module is damaged: %s", path, error);
        /* The expanded copy replaces the file's bytes, so offsets and sizes from here on refer to
           the expanded module. */
        free(bytes);
        bytes = expanded;
        size = expandedSize;
        module->packed = 1;
    }
    checkModuleBytes(module, path, bytes, size);
}

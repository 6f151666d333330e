// Pass one: reads the first module of every object file record by record and
// builds the link tables from its definition records (names, segments,
// groups, publics, externals). Data and fix-up records are left for the link
// pass. A module must show that it is a 386 object module (the "80386"
// comment, a 32-bit record type or a SEGDEF with bit 0 set) before its end.
// At the end the tables are completed: end symbols, segment placement, the
// header area, group kinds and symbol resolution.
#include "linker/objread.h"

#include <cstring>
#include <optional>

#include "format/omf.h"

namespace linker {

namespace omf = format::omf;

// ---------------------------------------------------------------------------
// Record cursor.

void RecordCursor::fieldPastEnd() {
    report(run, Msg::RecordEndsInsideField, {int(type), file.path, file.moduleName, file.position});
    throw dos::ProgramExit{4};  // not reached: a FATAL report throws
}

std::string_view RecordCursor::name() {
    uint8_t length = byte();
    need(length);
    std::string_view text(reinterpret_cast<const char*>(at), length);
    at += length;
    remaining -= length;
    return text;
}

void checkIndex(LinkRun& run, InputFile& file, uint32_t index, std::size_t count, const char* table) {
    if (index == 0 || index > count)
        report(run, Msg::IndexOutsideTable, Fatal, 4, {index, table, file.path, file.moduleName, file.position});
}

RecordHead readRecordHead(LinkRun& run, InputFile& file, uint32_t recordOffset) {
    file.position = recordOffset;
    uint8_t head[3];
    if (file.held) {
        // Held whole (the link pass's workers read only such files).
        if (uint64_t(recordOffset) + 3 > file.held->size) report(run, Msg::ReadProblem, {file.path, -1});
        std::memcpy(head, file.held->bytes + recordOffset, 3);
        file.position += 3;
    } else {
        readInput(run, head, 3);
    }
    RecordHead record{head[0], uint16_t(head[1] | head[2] << 8)};
    if (record.length == 0) report(run, Msg::BadRecordLength, {0u, file.path, file.moduleName, recordOffset});
    return record;
}

void readModuleName(LinkRun& run, InputFile& file, const uint8_t* contents, uint32_t length) {
    RecordCursor cursor{run, file, contents, int(length), omf::THEADR};
    file.moduleName = std::string(cursor.name());
}

namespace {

// Pass-one state of the module being read.
struct PassOne {
    int moduleState = 0;  // 0 file start, 1 module header seen, 2 a 386 module
    bool wideRecord = false;
};

std::string_view tableName(LinkRun& run, InputFile& file, uint16_t index) {
    if (index == 0) return {};
    checkIndex(run, file, index, file.nameTable.size(), "name");
    return file.nameTable[index - 1];
}

void readNames(LinkRun& run, InputFile& file, RecordCursor& cursor) {
    // Count first, so that the table grows once per record.
    RecordCursor counter = cursor;
    std::size_t count = 0;
    while (!counter.atEnd()) {
        counter.name();
        ++count;
    }
    if (count == 0) return;
    chargeStorage(run, count * kNameEntryCharge);
    file.nameTable.reserve(file.nameTable.size() + count);
    while (!cursor.atEnd()) file.nameTable.push_back(keepText(run, cursor.name()));
}

bool readSegmentDefinition(LinkRun& run, InputFile& file, RecordCursor& cursor, PassOne& state) {
    uint8_t attributes = cursor.byte();
    uint32_t length = cursor.offset(state.wideRecord);
    uint16_t nameIndex = cursor.index();
    uint16_t classIndex = cursor.index();
    std::string_view name = tableName(run, file, nameIndex);
    std::string_view className = tableName(run, file, classIndex);
    if (attributes & 1) state.moduleState = 2;
    uint8_t alignment = segmentAlignment(attributes);
    if (alignment == 0) {
        report(run, Msg::InvalidAbsoluteSegment, {name, file.path, file.moduleName, file.position});
        return false;
    }
    if (alignment == 7) {
        report(run, Msg::BadAlignment, {int(alignment), name, file.path, file.moduleName, file.position});
        return false;
    }
    ImageKind kind = className == "CODE" ? Code : Data;
    uint8_t combine = segmentCombine(attributes);
    if (combine != 0 && combine != 2 && combine != 4 && combine != 7) {
        report(run, Msg::BadCombineType, {int(combine), name, file.path, file.moduleName, file.position});
        return false;
    }
    addSegment(run, attributes, length, name, className, kind, file);
    return true;
}

void readGroupDefinition(LinkRun& run, InputFile& file, RecordCursor& cursor) {
    uint16_t nameIndex = cursor.index();
    checkIndex(run, file, nameIndex, file.nameTable.size(), "name");
    Group* group = findOrAddGroup(run, file.nameTable[nameIndex - 1]);
    while (!cursor.atEnd()) {
        cursor.byte();  // component type, always a segment index
        uint16_t segmentIndex = cursor.index();
        checkIndex(run, file, segmentIndex, file.segmentTable.size(), "segment");
        addGroupMember(run, *group, *file.segmentTable[segmentIndex - 1]);
    }
    chargeStorage(run, kTableEntryCharge);
    file.groupTable.push_back(group);
    file.groupCount = uint16_t(file.groupTable.size());
}

// Loads the index slots, the symbols and their names' first bytes for the
// names of a PUBDEF or EXTDEF record, a batch at a time, before they are
// looked up one after the other, so that their cache misses overlap. `at`
// is the first name; each name is followed by `offsetSize` bytes and a type
// index. The walk only reads inside the record and stops at the first field
// that does not fit; the checked reading comes after.
// Returns the number of names it found.
int prefetchSymbols(const LinkRun& run, const uint8_t* at, int remaining, int offsetSize) {
    // Large enough for all the names of a typical record: each batch waits
    // for its slowest load three times over (slot, symbol, name), so fewer
    // and larger batches wait less (a batch's lines fit the first-level
    // cache many times over).
    constexpr int kBatch = 64;
    std::size_t hashes[kBatch];
    int found = 0;
    bool more = true;
    while (more) {
        int count = 0;
        while (count < kBatch) {
            if (remaining < 1 || remaining - 1 < at[0]) {
                more = false;
                break;
            }
            int length = at[0];
            std::string_view name(reinterpret_cast<const char*>(at + 1), length);
            hashes[count++] = nameHash(name);
            int skip = 1 + length + offsetSize;
            if (remaining < skip + 1) {
                more = false;
                break;
            }
            skip += at[skip] >= 128 ? 2 : 1;
            at += skip;
            remaining -= skip;
            if (remaining <= 0) {
                more = false;
                break;
            }
        }
        // The loads of a batch follow each other closely, after the hashing,
        // so that the processor has them all under way at once.
        for (int i = 0; i < count; ++i) run.symbolsByName.prefetchSlot(hashes[i]);
        const Symbol* records[kBatch];
        for (int i = 0; i < count; ++i) records[i] = run.symbolsByName.prefetchRecord(hashes[i]);
        for (int i = 0; i < count; ++i)
            if (records[i] && records[i]->nameLength) {
                char first = records[i]->nameText[0];
                asm volatile("" : : "r"(first));
            }
        found += count;
    }
    return found;
}

void readPublicDefinitions(LinkRun& run, InputFile& file, RecordCursor& cursor, const PassOne& state) {
    cursor.index();  // base group, not used
    uint16_t segmentIndex = cursor.index();
    Segment* segment = nullptr;
    if (segmentIndex == 0) {
        cursor.word();  // frame number of an absolute public
    } else {
        checkIndex(run, file, segmentIndex, file.segmentTable.size(), "segment");
        segment = file.segmentTable[segmentIndex - 1];
    }
    prefetchSymbols(run, cursor.at, cursor.remaining, state.wideRecord ? 4 : 2);
    while (!cursor.atEnd()) {
        std::string_view name = cursor.name();
        uint32_t offset = cursor.offset(state.wideRecord);
        cursor.index();  // type, not used
        definePublic(run, name, segment, offset, file);
    }
}

void readExternalDefinitions(LinkRun& run, InputFile& file, RecordCursor& cursor) {
    // The table grows once per record (at least doubling, as push_back would).
    std::vector<Symbol*>& table = file.externalTable;
    std::size_t wanted = table.size() + std::size_t(prefetchSymbols(run, cursor.at, cursor.remaining, 0));
    if (wanted > table.capacity()) table.reserve(std::max(wanted, 2 * table.capacity()));
    while (!cursor.atEnd()) {
        std::string_view name = cursor.name();
        cursor.index();  // type, not used
        referenceExternal(run, name, file);
    }
}

void checkCpuComment(InputFile& file, const RecordCursor& cursor, PassOne& state) {
    if (cursor.remaining >= 7 && std::memcmp(cursor.at + 2, omf::k386CommentText, omf::k386CommentTextLength) == 0) {
        file.cpuComment = true;
        state.moduleState = 2;
    }
}

// Whether pass one reads the contents of a record of this type.
bool isReadType(uint8_t type) {
    switch (type) {
    case omf::THEADR:
    case omf::COMENT:
    case omf::MODEND:
    case omf::EXTDEF:
    case omf::PUBDEF:
    case omf::PUBDEF32:
    case omf::LNAMES:
    case omf::SEGDEF:
    case omf::SEGDEF32:
    case omf::GRPDEF: return true;
    default: return false;
    }
}

bool isPassedOver(uint8_t type) {
    switch (type) {
    case omf::RHEADR:
    case omf::LHEADR:
    case omf::TYPDEF:
    case omf::LINNUM:
    case omf::FIXUPP:
    case omf::LEDATA:
    case omf::LEDATA32:
    case omf::LIDATA:
    case omf::LIDATA32: return true;
    default: return false;
    }
}

// Reads the first module of `file`; false when pass one must end.
bool readModule(LinkRun& run, InputFile& file, StorageBlock& buffer) {
    PassOne state;
    uint32_t recordOffset = 0;
    for (;;) {
        auto [type, length] = readRecordHead(run, file, recordOffset);
        state.wideRecord = file.cpuComment || type == omf::PUBDEF32 || type == omf::SEGDEF32;
        bool ended = false;
        if (isReadType(type)) {
            uint32_t contentLength = length - 1u;
            const uint8_t* contents = readRecordContents(run, file, buffer, contentLength);
            RecordCursor cursor{run, file, contents, int(contentLength), type};
            switch (type) {
            case omf::THEADR:
                readModuleName(run, file, contents, contentLength);
                state.moduleState = 1;
                break;
            case omf::COMENT:
                if (state.moduleState == 1) checkCpuComment(file, cursor, state);
                break;
            case omf::MODEND:
                if (state.moduleState < 2) {
                    report(run, Msg::NotA386Module, {file.path});
                    return false;
                }
                ended = true;
                break;
            case omf::EXTDEF: readExternalDefinitions(run, file, cursor); break;
            case omf::PUBDEF32: state.moduleState = 2; [[fallthrough]];
            case omf::PUBDEF: readPublicDefinitions(run, file, cursor, state); break;
            case omf::LNAMES: readNames(run, file, cursor); break;
            case omf::SEGDEF32: state.moduleState = 2; [[fallthrough]];
            case omf::SEGDEF:
                if (!readSegmentDefinition(run, file, cursor, state)) return false;
                break;
            case omf::GRPDEF: readGroupDefinition(run, file, cursor); break;
            }
        } else if (isPassedOver(type)) {
            if (type == omf::LEDATA32 || type == omf::LIDATA32) state.moduleState = 2;
        } else {
            report(run, Msg::UnknownRecordType, {int(type), file.path, file.moduleName, recordOffset});
        }
        if (ended) return true;
        recordOffset += 3u + length;
    }
}

}  // namespace

// Symbols a typical object module adds (its publics and the externals it
// names first): the symbol index starts with room for this many per input
// file, so that a large link seldom grows it (a growth holds the old and
// the new slots at once). The index is not charged to the budget.
constexpr std::size_t kExpectedSymbolsPerFile = 48;
// How far ahead of the symbols made the toucher makes pages ready.
constexpr std::size_t kTouchLead = std::size_t(4) << 20;

bool readObjectModules(LinkRun& run) {
    run.passNumber = 1;
    std::size_t files = 0;
    for (InputFile* file = run.inputFiles; file; file = file->next) ++files;
    run.symbolsByName.reserve(files * kExpectedSymbolsPerFile);
    // Without a budget, the symbols expected go into one block whose pages a
    // thread makes ready ahead of them (a budgeted run keeps its memory to
    // what it uses, and the toucher is the read-ahead's kind of help).
    struct Touched {
        RecordStore<Symbol>& store;
        std::optional<PageToucher> toucher;
        ~Touched() { store.setToucher(nullptr); }  // before the toucher goes
    } touched{run.symbolStore, std::nullopt};
    if (run.storage.budget.limit == SIZE_MAX && readAheadThreads(run) > 0 && run.symbolStore.empty()) {
        run.symbolStore.reserveFirst(files * kExpectedSymbolsPerFile);
        if (run.symbolStore.firstBytes()) {
            touched.toucher.emplace(run.symbolStore.firstBytes(), run.symbolStore.firstSize(), kTouchLead);
            run.symbolStore.setToucher(&*touched.toucher);
        }
    }
    StorageBlock buffer = allocateZeroed(run, 2048);
    bool ok = true;
    // Later files are read while earlier ones are decoded.
    std::optional<ReadAhead> readAhead(std::in_place, run);
    for (InputFile* file = run.inputFiles; file && ok; file = file->next) {
        file->cpuComment = false;
        if (run.verbose) {
            consolePrint(run, "%c\r", {run.progressCharacter});
            run.progressCharacter = char(139 - run.progressCharacter);
        }
        file->nameTable.clear();
        openInput(run, *file);
        ok = readModule(run, *file, buffer);
        releaseHeldInput(*file);
    }
    readAhead.reset();
    run.symbolStore.setToucher(nullptr);
    touched.toucher.reset();
    buffer.release();
    closeInput(run);
    if (!ok) return false;

    defineEndSymbols(run);
    placeSegments(run);
    buildHeaderArea(run);
    checkGroups(run);
    resolveSymbols(run);
    return true;
}

}  // namespace linker

// The link pass: places the segments in the code and data images, then reads
// every object file a second time, keeps each data record in memory with its
// segment and applies each fix-up of a FIXUPP record to the newest data
// record. Fix-ups that the loader must still complete become relocation
// items (references inside the module) or import fix-ups (references to
// names another module exports). The newest data record stays open, and is
// never written, until the next one arrives.
//
// Without a budget the records go straight into the images, made in memory
// (run.image), and worker threads link the files ahead of the pass, which
// takes their work in input order (LinkWorkers below); a budgeted run keeps
// the records with their segments and links every file itself, so its
// storage, flushes and messages stay what they were.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <optional>
#include <system_error>
#include <thread>

#include "format/omf.h"
#include "linker/module_writer.h"
#include "linker/objread.h"

namespace linker {

namespace omf = format::omf;

namespace {

// One thread slot of the fix-up records: 4 target and 4 frame threads.
struct FixupThread {
    uint8_t method = 0;  // 3 bits
    uint16_t index = 0;
};

// What a worker of the link pass made of one file, for the pass to take in
// its place: the loader's entries in arrival order and the fix-up threads
// the file left set. `state` is 0 until the worker is done, then 1 (linked)
// or 2 (left to the pass: something to report, or anything unusual).
struct LinkedFile {
    std::atomic<uint8_t> state{0};
    std::vector<RelocationItem> relocations;
    std::vector<std::pair<ImportName*, ImportFixup>> importFixups;
    std::array<FixupThread, 4> targetThreads{};
    std::array<FixupThread, 4> frameThreads{};
    uint8_t threadsSet = 0;  // bit n: target thread n, bit 4 + n: frame thread n
    uint64_t imageWritten = 0;
};

// The link pass's own state, for one run of it (or one worker's file).
struct LinkPassState {
    Segment* currentSegment = nullptr;
    DataRecord* newestRecord = nullptr;  // open: no flush writes it
    uint8_t* newestBytes = nullptr;      // its bytes, where the fix-ups patch them
    // With the images in memory (run.image), the newest record lives here:
    // an enumerated one's bytes are already in the image; an iterated one's
    // blocks stay in `iteratedBytes` until the next record arrives, when
    // they are expanded into the image (no fix-up can change them then).
    DataRecord imageRecord;
    Segment* imageRecordSegment = nullptr;
    std::vector<uint8_t> iteratedBytes;
    uint64_t imageWritten = 0;  // the end of the image bytes this pass wrote
    bool wideRecord = false;
    std::array<FixupThread, 4> targetThreads{};
    std::array<FixupThread, 4> frameThreads{};
    // The threads set so far (bits as LinkedFile::threadsSet): a worker
    // starts a file knowing none, and a fix-up that uses one it does not
    // know ends its try. The pass itself knows all.
    uint8_t threadsKnown = 0xFF;
    LinkedFile* collect = nullptr;       // a worker's: where the loader's entries go
    std::vector<ImportFixup> importRun;  // the pass's, for takeLinkedFile
    StorageBlock recordBuffer;
};

uint32_t alignmentMultiple(uint8_t alignment) {
    switch (alignment) {
    case 2: return 2;
    case 3: return 16;
    case 4: return 256;
    case 5: return 4;
    case 6: return 4096;
    default: return 1;  // absolute, byte and the unused code 7
    }
}

void progress(LinkRun& run) {
    if (!run.verbose) return;
    consolePrint(run, "%c\r", {run.progressCharacter});
    run.progressCharacter = char(139 - run.progressCharacter);
}

}  // namespace

// Relocation entries and import fix-ups hold image offsets in 30 bits.
constexpr uint64_t kLargestImage = 0x40000000;

void placeSegments(LinkRun& run) {
    uint64_t codeCounter = 0, dataCounter = 0;
    for (Segment* segment = run.firstSegment; segment; segment = segment->next) {
        uint64_t& counter = segment->kind == Code ? codeCounter : dataCounter;
        uint64_t multiple = alignmentMultiple(segmentAlignment(segment->attributes));
        counter = (counter + multiple - 1) / multiple * multiple;
        segment->start = uint32_t(counter);
        counter += segment->length;
        if (counter > kLargestImage)
            report(run, Msg::ImageTooLarge, {static_cast<unsigned long long>(std::min<uint64_t>(counter, UINT32_MAX))});
    }
    run.codeImageLength = uint32_t(codeCounter);
    run.dataImageLength = uint32_t(dataCounter);
}

namespace {

RelocationItem relocationItem(ImageKind targetKind, ImageKind locationKind, uint32_t locationOffset) {
    RelocationItem item;
    item.locationOffset = locationOffset;
    item.targetInCode = targetKind == Code;
    item.locationInCode = locationKind == Code;
    return item;
}

ImportFixup importFixup(bool segmentRelative, ImageKind locationKind, uint32_t locationOffset) {
    ImportFixup fixup;
    fixup.locationOffset = locationOffset;
    fixup.segmentRelative = segmentRelative;
    fixup.locationInCode = locationKind == Code;
    return fixup;
}

void keepRelocationItem(LinkRun& run, const RelocationItem& item) {
    chargeStorage(run, kRelocationItemCharge);
    run.relocationItems.push_back(item);
    ++run.relocationCount;
}

void keepImportFixup(LinkRun& run, ImportName& import, const ImportFixup& fixup) {
    chargeStorage(run, kImportFixupCharge);
    import.fixups.push_back(fixup);
    ++import.fixupCount;
}

}  // namespace

void addRelocationItem(LinkRun& run, ImageKind targetKind, ImageKind locationKind, uint32_t locationOffset) {
    keepRelocationItem(run, relocationItem(targetKind, locationKind, locationOffset));
}

void addImportFixup(LinkRun& run, ImportName& import, bool segmentRelative, ImageKind locationKind,
                    uint32_t locationOffset) {
    keepImportFixup(run, import, importFixup(segmentRelative, locationKind, locationOffset));
}

namespace {

// Moves the end of the images' written bytes past `count` bytes at `offset`
// of `segment` (bytes never written are not part of the module file).
void noteImageWrite(LinkRun& run, LinkPassState& pass, const Segment& segment, uint32_t offset, uint64_t count) {
    if (count == 0) return;
    uint64_t end = uint64_t(run.image.at(segment, offset) - run.image.bytes.get()) + count;
    pass.imageWritten = std::max(pass.imageWritten, end);
}

// The newest record is done with: an iterated one is expanded into the image.
void retireImageRecord(LinkRun& run, LinkPassState& pass) {
    if (!pass.imageRecordSegment) return;
    DataRecord& record = pass.imageRecord;
    expandIteratedInto(pass.iteratedBytes.data(), record.length, run.image.at(*pass.imageRecordSegment, record.offset));
    pass.imageRecordSegment = nullptr;
}

// Keeps one data record as the new open record: in the image when the run
// has one, else with its segment.
void storeDataRecord(LinkRun& run, LinkPassState& pass, InputFile& file, const uint8_t* contents, uint32_t length,
                     uint8_t recordType) {
    RecordCursor cursor{run, file, contents, int(length), recordType};
    uint16_t segmentIndex = cursor.index();
    checkIndex(run, file, segmentIndex, file.segmentTable.size(), "segment");
    Segment* segment = file.segmentTable[segmentIndex - 1];
    uint32_t offset = cursor.offset(pass.wideRecord);
    uint32_t dataLength = uint32_t(cursor.remaining);
    bool iterated = recordType == omf::LIDATA || recordType == omf::LIDATA32;

    // The record must lie inside its segment, or its bytes would land in the
    // next segment or area of the module file.
    int64_t extent = iterated ? iteratedLength(cursor.at, dataLength) : int64_t(dataLength);
    if (extent < 0) report(run, Msg::BadIteratedData, {segment->name, file.path, file.moduleName, file.position});
    if (uint64_t(offset) + uint64_t(extent) > segment->length)
        report(run, Msg::DataRecordPastSegment, {segment->name, file.path, file.moduleName, file.position});

    pass.currentSegment = segment;
    if (run.image.active()) {
        retireImageRecord(run, pass);
        DataRecord& record = pass.imageRecord;
        record.offset = offset;
        record.length = uint16_t(dataLength);
        record.recordKind = iterated ? 2 : 0;
        if (iterated) {
            pass.iteratedBytes.assign(cursor.at, cursor.at + dataLength);
            pass.newestBytes = pass.iteratedBytes.data();
            pass.imageRecordSegment = segment;
            noteImageWrite(run, pass, *segment, offset, uint64_t(extent));
        } else {
            pass.newestBytes = run.image.at(*segment, offset);
            std::memcpy(pass.newestBytes, cursor.at, dataLength);
            noteImageWrite(run, pass, *segment, offset, dataLength);
        }
        pass.newestRecord = &record;
        return;
    }

    StorageBlock block = allocateUnfilled(run, dataLength);
    std::memcpy(block.data(), cursor.at, dataLength);
    DataRecord& record = segment->dataRecords.emplace_back();
    record.offset = offset;
    record.length = uint16_t(dataLength);
    record.recordKind = iterated ? 2 : 0;
    record.open = true;
    record.contents = std::move(block);
    if (pass.newestRecord) pass.newestRecord->open = false;
    pass.newestRecord = &record;
    pass.newestBytes = record.contents.data();
}

// One fix-up subrecord, decoded.
struct Fixup {
    bool segmentRelative = false;
    uint8_t locationType = 0;
    uint32_t dataOffset = 0;
    uint8_t frameMethod = 0;
    uint16_t frameIndex = 0;
    uint8_t targetMethod = 0;
    uint16_t targetIndex = 0;
    uint32_t displacement = 0;
};

// What a fix-up refers to, once resolved.
struct Resolved {
    ImageKind targetKind = Data;
    ImageKind frameKind = Data;
    uint32_t targetValue = 0;
    bool unresolved = false;
    ImportName* import = nullptr;
    std::string_view targetName = "Unknown";  // names live for the run
};

// Applies the fix-ups of one FIXUPP record; false after an error stopped it.
class FixupRecord {
public:
    FixupRecord(LinkRun& run, LinkPassState& pass, InputFile& file, RecordCursor& cursor, bool haveRecord)
        : run_(run), pass_(pass), file_(file), cursor_(cursor), haveRecord_(haveRecord) {}

    bool apply();

private:
    bool error(Msg message, std::initializer_list<MessageArg> head, bool withName = true);
    // The error paths, out of line so that the checks around them stay small.
    bool badIndex(uint16_t index, const char* table);
    bool fieldOutside(const Fixup& fixup);
    void warning(Msg message);
    bool readThread(uint8_t first);
    // The loader's entries, kept in the run or, for a worker, collected.
    void keepRelocation(ImageKind targetKind) {
        RelocationItem item = relocationItem(targetKind, locationKind_, locationOffset_);
        if (pass_.collect)
            pass_.collect->relocations.push_back(item);
        else
            keepRelocationItem(run_, item);
    }
    void keepImport(ImportName& import, bool segmentRelative) {
        ImportFixup fixup = importFixup(segmentRelative, locationKind_, locationOffset_);
        if (pass_.collect)
            pass_.collect->importFixups.emplace_back(&import, fixup);
        else
            keepImportFixup(run_, import, fixup);
    }
    Fixup decodeFixup(uint8_t first);
    bool readFixup(uint8_t first);
    bool applySelfRelative(const Fixup& fixup);
    bool applySegmentRelative(const Fixup& fixup);
    bool resolveTarget(const Fixup& fixup, Resolved& out);
    bool resolveFrame(const Fixup& fixup, ImageKind locationKind, Resolved& out);
    bool kindOfExternal(uint16_t index, ImageKind& kind, Resolved& out, bool isTarget);
    bool fieldFits(const Fixup& fixup, uint32_t size);
    uint8_t* field(const Fixup& fixup) { return pass_.newestBytes + fixup.dataOffset; }

    LinkRun& run_;
    LinkPassState& pass_;
    InputFile& file_;
    RecordCursor& cursor_;
    bool haveRecord_;  // a data record of this module is there to patch
    Resolved resolved_;
    uint32_t locationOffset_ = 0;
    ImageKind locationKind_ = Data;
};

bool FixupRecord::error(Msg message, std::initializer_list<MessageArg> head, bool withName) {
    // Every message ends with the place of the record and, mostly, the target.
    std::vector<MessageArg> a(head);
    a.emplace_back(file_.path);
    a.emplace_back(file_.moduleName);
    a.emplace_back(file_.position);
    if (withName) a.emplace_back(resolved_.targetName);
    switch (a.size()) {
    case 3: report(run_, message, {a[0], a[1], a[2]}); break;
    case 4: report(run_, message, {a[0], a[1], a[2], a[3]}); break;
    case 5: report(run_, message, {a[0], a[1], a[2], a[3], a[4]}); break;
    default: report(run_, message, {a[0], a[1], a[2], a[3], a[4], a[5]}); break;
    }
    return false;
}

bool FixupRecord::badIndex(uint16_t index, const char* table) {
    return error(Msg::IndexOutsideTable, {unsigned(index), table}, false);
}

bool FixupRecord::fieldOutside(const Fixup& fixup) { return error(Msg::FixupFieldPastRecord, {fixup.dataOffset}); }

void FixupRecord::warning(Msg message) {
    report(run_, message,
           {int(locationKind_), locationOffset_, file_.path, file_.moduleName, file_.position, resolved_.targetName});
}

bool FixupRecord::readThread(uint8_t first) {
    bool frameThread = first & omf::kThreadFrame;
    uint8_t method = omf::threadMethod(first);
    FixupThread& slot = (frameThread ? pass_.frameThreads : pass_.targetThreads)[omf::threadNumber(first)];
    pass_.threadsKnown |= uint8_t((frameThread ? 0x10 : 0x01) << omf::threadNumber(first));
    slot.method = method;
    slot.index = frameThread && method >= 4 ? 0 : cursor_.index();
    return true;
}

bool FixupRecord::kindOfExternal(uint16_t index, ImageKind& kind, Resolved& out, bool isTarget) {
    if (index == 0 || index > file_.externalTable.size()) return badIndex(index, "external");
    Symbol& symbol = *file_.externalTable[index - 1];
    if (symbol.state == Public) {
        kind = symbol.kind;
        if (isTarget) {
            out.targetValue += symbol.value;
            out.targetName = symbol.name();
        }
    } else {
        kind = Import;
        if (symbol.state == Imported) {
            if (isTarget) out.import = symbol.import;
        } else {
            out.unresolved = true;
        }
    }
    return true;
}

bool FixupRecord::resolveTarget(const Fixup& fixup, Resolved& out) {
    out.targetValue = fixup.displacement;
    switch (fixup.targetMethod) {
    case 0: {
        if (fixup.targetIndex == 0 || fixup.targetIndex > file_.segmentTable.size())
            return badIndex(fixup.targetIndex, "segment");
        Segment& segment = *file_.segmentTable[fixup.targetIndex - 1];
        out.targetValue += segment.start;
        out.targetKind = segment.kind;
        out.targetName = segment.name;
        return true;
    }
    case 1: {
        if (fixup.targetIndex == 0 || fixup.targetIndex > file_.groupTable.size())
            return badIndex(fixup.targetIndex, "group");
        Group& group = *file_.groupTable[fixup.targetIndex - 1];
        out.targetKind = group.kind;
        out.targetName = group.name;
        return true;
    }
    case 2: return kindOfExternal(fixup.targetIndex, out.targetKind, out, true);
    default: return error(Msg::InvalidTargetFrame, {int(fixup.targetMethod)}, false);
    }
}

bool FixupRecord::resolveFrame(const Fixup& fixup, ImageKind locationKind, Resolved& out) {
    switch (fixup.frameMethod) {
    case 0:
        if (fixup.frameIndex == 0 || fixup.frameIndex > file_.segmentTable.size())
            return badIndex(fixup.frameIndex, "segment");
        out.frameKind = file_.segmentTable[fixup.frameIndex - 1]->kind;
        return true;
    case 1:
        if (fixup.frameIndex == 0 || fixup.frameIndex > file_.groupTable.size())
            return badIndex(fixup.frameIndex, "group");
        out.frameKind = file_.groupTable[fixup.frameIndex - 1]->kind;
        return true;
    case 2: return kindOfExternal(fixup.frameIndex, out.frameKind, out, false);
    case 4: out.frameKind = locationKind; return true;
    case 5: out.frameKind = out.targetKind; return true;
    default: return error(Msg::BadFrameMethod, {int(fixup.frameMethod)});
    }
}

// The field must lie inside the newest data record's stored bytes.
bool FixupRecord::fieldFits(const Fixup& fixup, uint32_t size) {
    return fixup.dataOffset + size <= pass_.newestRecord->length || fieldOutside(fixup);
}

uint32_t fieldSize(uint8_t locationType) {
    switch (locationType) {
    case 0:
    case 4: return 1;
    case 1: return 2;
    default: return 4;
    }
}

// Reads one fix-up subrecord; frame and target come from a thread or from
// the subrecord itself.
Fixup FixupRecord::decodeFixup(uint8_t first) {
    Fixup fixup;
    fixup.segmentRelative = first & omf::kFixupSegmentRelative;
    fixup.locationType = (first >> 2) & 7;
    fixup.dataOffset = omf::fixupDataOffset(first, cursor_.byte());
    uint8_t fixData = cursor_.byte();
    if (fixData & omf::kFixDataFrameThread) {
        if (!(pass_.threadsKnown & (0x10 << ((fixData >> 4) & 3)))) throw SpeculationFailed{};
        const FixupThread& thread = pass_.frameThreads[(fixData >> 4) & 3];
        fixup.frameMethod = thread.method;
        fixup.frameIndex = thread.index;
    } else {
        fixup.frameMethod = omf::fixDataFrame(fixData);
        if (fixup.frameMethod < omf::MethodLocation) fixup.frameIndex = cursor_.index();
    }
    if (fixData & omf::kFixDataTargetThread) {
        if (!(pass_.threadsKnown & (0x01 << omf::fixDataTarget(fixData)))) throw SpeculationFailed{};
        const FixupThread& thread = pass_.targetThreads[omf::fixDataTarget(fixData)];
        fixup.targetMethod = thread.method & 3;
        fixup.targetIndex = thread.index;
    } else {
        fixup.targetMethod = omf::fixDataTarget(fixData);
        fixup.targetIndex = cursor_.index();
    }
    if (!(fixData & omf::kFixDataNoDisplacement)) fixup.displacement = cursor_.dword();
    return fixup;
}

bool FixupRecord::readFixup(uint8_t first) {
    Fixup fixup = decodeFixup(first);
    if (!haveRecord_ || !pass_.newestRecord) return error(Msg::FixuppBeforeData, {}, false);
    DataRecord& record = *pass_.newestRecord;
    locationKind_ = pass_.currentSegment->kind;
    locationOffset_ = pass_.currentSegment->start + record.offset + fixup.dataOffset;

    resolved_ = Resolved();
    if (!resolveTarget(fixup, resolved_)) return false;
    if (!resolveFrame(fixup, locationKind_, resolved_)) return false;
    return fixup.segmentRelative ? applySegmentRelative(fixup) : applySelfRelative(fixup);
}

// A self-relative fix-up: the field gets the distance from its end to the
// target (the loader adds an import's address to a dword field).
bool FixupRecord::applySelfRelative(const Fixup& fixup) {
    const Resolved& r = resolved_;
    if (r.targetKind == Absolute) return error(Msg::InvalidSelfRelativeTarget, {int(r.targetKind)});
    uint32_t value;
    if (r.targetKind == Import)
        value = fixup.displacement;
    else if (r.targetKind != locationKind_)
        return error(Msg::SelfRelativeAcrossFrames, {int(r.targetKind), int(locationKind_)});
    else
        value = r.targetValue - locationOffset_;
    bool importFixup = r.targetKind == Import && !r.unresolved;
    if (importFixup && fixup.locationType != 5) return error(Msg::ImportFixupNotDword, {int(fixup.locationType)});
    if (fixup.locationType != 0 && fixup.locationType != 1 && fixup.locationType != 5)
        return error(Msg::BadRelativeFixupMode, {int(fixup.locationType)});
    if (!fieldFits(fixup, fieldSize(fixup.locationType))) return false;
    if (importFixup) keepImport(*r.import, false);
    uint8_t* at = field(fixup);
    switch (fixup.locationType) {
    case 0: {
        int32_t reduced = int32_t(value - 1);
        if (reduced < -128 || reduced > 127) warning(Msg::RelativeFixupExceedsWidth);
        at[0] = uint8_t(reduced);
        break;
    }
    case 1: {
        int32_t reduced = int32_t(value - 2);
        if (reduced < -32768 || reduced > 32767) warning(Msg::RelativeFixupOutOfRange);
        at[0] = uint8_t(reduced);
        at[1] = uint8_t(reduced >> 8);
        break;
    }
    default: format::putU32(at, value - 4); break;
    }
    return true;
}

// A segment-relative fix-up: the target's image offset is added to the
// field, and the loader's part is recorded (a relocation item for a place
// in the module, an import fix-up for an imported name).
bool FixupRecord::applySegmentRelative(const Fixup& fixup) {
    const Resolved& r = resolved_;
    if ((r.frameKind == Import && r.targetKind != Import) || r.frameKind == Absolute)
        return error(Msg::AbsoluteFixupFrameType, {int(r.frameKind)});
    if ((r.targetKind == Data || r.targetKind == Code) && r.targetKind != r.frameKind)
        return error(Msg::AbsoluteFixupInvalidTarget, {int(r.targetKind), int(r.frameKind)});
    if (r.targetKind != Absolute && fixup.locationType != 5)
        return error(Msg::BadFixupLocus, {unsigned(fixup.locationType)});
    uint8_t type = fixup.locationType;
    if (type != 0 && type != 1 && type != 4 && type != 5) return error(Msg::BadFixupLocus, {unsigned(type)});
    if (!fieldFits(fixup, fieldSize(type))) return false;
    uint8_t* at = field(fixup);
    switch (type) {
    case 0: at[0] = uint8_t(at[0] + r.targetValue); break;
    case 1: {
        uint16_t sum = uint16_t((at[0] | at[1] << 8) + r.targetValue);
        at[0] = uint8_t(sum);
        at[1] = uint8_t(sum >> 8);
        break;
    }
    case 4: at[0] = uint8_t(at[0] + (r.targetValue >> 8)); break;
    default: format::putU32(at, format::getU32(at) + r.targetValue); break;
    }
    if (r.targetKind == Import) {
        if (!r.unresolved) keepImport(*r.import, true);
    } else if (r.targetKind != Absolute) {
        keepRelocation(r.targetKind);
    }
    return true;
}

bool FixupRecord::apply() {
    while (!cursor_.atEnd()) {
        uint8_t first = cursor_.byte();
        bool ok = (first & omf::kFixupSubrecord) ? readFixup(first) : readThread(first);
        if (!ok) return false;
    }
    return true;
}

void applyFixupRecord(LinkRun& run, LinkPassState& pass, InputFile& file, const uint8_t* contents, uint32_t length,
                      bool haveRecord) {
    RecordCursor cursor{run, file, contents, int(length), omf::FIXUPP};
    FixupRecord record(run, pass, file, cursor, haveRecord);
    record.apply();
}

bool isPassedOverInLinkPass(uint8_t type) {
    switch (type) {
    case omf::RHEADR:
    case omf::LHEADR:
    case omf::COMENT:
    case omf::EXTDEF:
    case omf::TYPDEF:
    case omf::PUBDEF:
    case omf::PUBDEF32:
    case omf::LINNUM:
    case omf::LNAMES:
    case omf::SEGDEF:
    case omf::SEGDEF32:
    case omf::GRPDEF: return true;
    default: return false;
    }
}

// Reads the records of one module up to its MODEND.
void linkModule(LinkRun& run, LinkPassState& pass, InputFile& file) {
    uint32_t recordOffset = 0;
    // A fix-up needs a data record of its own module; thread subrecords
    // ahead of the first one are taken all the same.
    bool dataSeen = false;
    // The fix-ups read the module's external symbols over and over: their
    // first cache misses overlap when all are asked for at once.
    for (Symbol* symbol : file.externalTable) {
        __builtin_prefetch(symbol);
        __builtin_prefetch(reinterpret_cast<const char*>(symbol) + sizeof(Symbol) - 1);
    }
    for (;;) {
        auto [type, length] = readRecordHead(run, file, recordOffset);
        pass.wideRecord = file.cpuComment || type == omf::LEDATA32 || type == omf::LIDATA32;
        if (!isPassedOverInLinkPass(type)) {
            bool known = type == omf::THEADR || type == omf::MODEND || type == omf::FIXUPP ||
                         (type >= omf::LEDATA && type <= omf::LIDATA32);
            if (!known)
                report(run, Msg::UnknownRecordType, Fatal, 50, {int(type), file.path, file.moduleName, recordOffset});
            uint32_t contentLength = length - 1u;
            const uint8_t* contents = readRecordContents(run, file, pass.recordBuffer, contentLength);
            switch (type) {
            case omf::THEADR: readModuleName(run, file, contents, contentLength); break;
            case omf::MODEND:
                // Bit 6 of the module type byte: a start address follows.
                if (contentLength > 0 && (contents[0] & 0x40))
                    report(run, Msg::ModendStartAddress, {file.path, file.moduleName});
                return;
            case omf::FIXUPP: applyFixupRecord(run, pass, file, contents, contentLength, dataSeen); break;
            default:
                storeDataRecord(run, pass, file, contents, contentLength, type);
                dataSeen = true;
                break;
            }
        }
        recordOffset += 3u + length;
    }
}

// ---------------------------------------------------------------------------
// Workers of the link pass. With the images in memory and the object files
// on the host, a few threads link the files ahead of the pass: each reads a
// file whole and links it as the pass would, writing its data records into
// the image (a file's records only ever land in its own segments) and
// collecting its relocation items and import fix-ups. The pass then takes
// the files in input order: it keeps a linked file's entries as if it had
// linked the file itself, and links any other file itself, in its place.
// A worker gives up a file at anything the pass would report, at a fix-up
// that uses a thread the file did not set (its value comes from the files
// before), and at any failure to read; so the output, the messages and
// their order are the pass's own, whatever the threads did.
class LinkWorkers {
public:
    LinkWorkers(LinkRun& run, unsigned threads) : run_(run) {
        for (InputFile* file = run.inputFiles; file; file = file->next) files_.push_back(file);
        window_.setSize(files_.size(), std::size_t(kFilesAheadPerThread) * threads);
        slots_ = std::min(window_.window() + 1, files_.size());
        results_ = std::make_unique<LinkedFile[]>(slots_);
        try {
            for (unsigned t = 0; t < threads && t < files_.size(); ++t) workers_.emplace_back([this] { work(); });
        } catch (const std::system_error&) {
            // Fewer threads than asked for; the pass links what none takes.
        }
    }
    ~LinkWorkers() {
        window_.stop();
        for (std::thread& worker : workers_) worker.join();
    }
    LinkWorkers(const LinkWorkers&) = delete;
    LinkWorkers& operator=(const LinkWorkers&) = delete;

    bool running() const { return !workers_.empty(); }
    // Waits for the workers' outcome for file `index`; its entries until taken.
    LinkedFile& outcome(std::size_t index) {
        LinkedFile& linked = results_[index % slots_];
        waitWhile(linked.state, uint8_t(0));
        return linked;
    }
    // The pass has taken file `index`: its place serves a later file.
    void taken(std::size_t index) {
        LinkedFile& linked = results_[index % slots_];
        linked.relocations.clear();
        linked.importFixups.clear();
        linked.state.store(0, std::memory_order_relaxed);
        window_.taken(index);
    }

private:
    static constexpr std::size_t kFilesAheadPerThread = 64;
    void work();
    bool linkAhead(InputFile& file, LinkedFile& out, std::vector<uint8_t>& bytes);

    LinkRun& run_;
    std::vector<InputFile*> files_;
    // window + 1 places: file i's outcome is at i % slots_. A worker links
    // file i only once the pass has taken file i - window, so the place's
    // last file, i - window - 1, has been taken (and its place cleared).
    std::unique_ptr<LinkedFile[]> results_;
    FileWindow window_;
    std::size_t slots_ = 0;
    std::vector<std::thread> workers_;
};

void LinkWorkers::work() {
    setSpeculative(true);
    std::vector<uint8_t> bytes;  // the file being linked, reused
    for (std::size_t i; window_.claim(i);) {
        LinkedFile& out = results_[i % slots_];
        bool linked = false;
        try {
            linked = linkAhead(*files_[i], out, bytes);
        } catch (...) {
            // A report or anything else: the pass links the file itself.
        }
        out.state.store(linked ? 1 : 2, std::memory_order_release);
        out.state.notify_all();
    }
    setSpeculative(false);
}

bool LinkWorkers::linkAhead(InputFile& file, LinkedFile& out, std::vector<uint8_t>& bytes) {
    // Read whole under the name pass one opened, as the read-ahead reads.
    int error = 0;
    dos::File input = dos::openForRead(file.foundPath.empty() ? file.path : file.foundPath, error);
    if (!input.isOpen()) return false;
    long size = input.size();
    if (size <= 0 || uint64_t(size) > UINT32_MAX) return false;
    if (bytes.size() < std::size_t(size)) bytes.resize(std::size_t(size));
    bool whole = input.read(bytes.data(), std::size_t(size)) == size;
    input.close();
    if (!whole) return false;

    HeldInput held;
    held.bytes = bytes.data();
    held.size = uint32_t(size);
    file.held = &held;
    LinkPassState pass;
    pass.threadsKnown = 0;
    pass.collect = &out;
    try {
        linkModule(run_, pass, file);
        retireImageRecord(run_, pass);
    } catch (...) {
        file.held = nullptr;
        throw;
    }
    file.held = nullptr;
    out.targetThreads = pass.targetThreads;
    out.frameThreads = pass.frameThreads;
    out.threadsSet = pass.threadsKnown;
    out.imageWritten = pass.imageWritten;
    return true;
}

// Keeps what a worker made of a file as the pass would have kept it (the
// entries of one kind and one name at a time).
void takeLinkedFile(LinkRun& run, LinkPassState& pass, const LinkedFile& linked) {
    chargeStorage(run, kRelocationItemCharge * linked.relocations.size());
    run.relocationItems.append(linked.relocations.data(), linked.relocations.size());
    run.relocationCount += uint32_t(linked.relocations.size());
    std::vector<ImportFixup>& run_ = pass.importRun;
    for (std::size_t i = 0; i < linked.importFixups.size();) {
        ImportName* import = linked.importFixups[i].first;
        run_.clear();
        for (; i < linked.importFixups.size() && linked.importFixups[i].first == import; ++i)
            run_.push_back(linked.importFixups[i].second);
        chargeStorage(run, kImportFixupCharge * run_.size());
        import->fixups.append(run_.data(), run_.size());
        import->fixupCount += uint32_t(run_.size());
    }
    for (int n = 0; n < 4; ++n) {
        if (linked.threadsSet & (0x01 << n)) pass.targetThreads[n] = linked.targetThreads[n];
        if (linked.threadsSet & (0x10 << n)) pass.frameThreads[n] = linked.frameThreads[n];
    }
    pass.imageWritten = std::max(pass.imageWritten, linked.imageWritten);
}

// The threads of the link pass: the read-ahead's count when a test sets it,
// by default all cores but the pass's own, up to 12 (each links files, so
// more of them pay, unlike the read-ahead's).
unsigned linkPassThreads(const LinkRun& run) {
    if (run.readAheadThreads >= 0) return unsigned(run.readAheadThreads);
    unsigned cores = std::thread::hardware_concurrency();
    return std::clamp(cores > 1 ? cores - 1 : 1u, 1u, 12u);
}

}  // namespace

void runLinkPass(LinkRun& run) {
    LinkPassState pass;
    run.passNumber = 2;
    pass.recordBuffer = allocateZeroed(run, 2048);
    // Without a budget the images are made in memory (when the host has the
    // room; else the records are kept as with a budget), in large pages
    // where the host has them: fewer page faults for the workers, less to
    // give back at the end.
    if (run.storage.budget.limit == SIZE_MAX) {
        std::size_t size = std::size_t(run.codeImageLength) + run.dataImageLength;
        run.image.bytes.reset(static_cast<uint8_t*>(std::calloc(std::max<std::size_t>(size, 1), 1)));
        if (run.image.bytes && size >= dos::kLargePageWorthy) dos::preferLargePages(run.image.bytes.get(), size);
        run.image.codeLength = run.codeImageLength;
        run.image.written = 0;
    }
    // Workers link ahead when the images are in memory and the files are
    // the host's; without them (or for progress lines) the read-ahead only
    // reads, and the pass links every file.
    std::optional<LinkWorkers> workers;
    unsigned threads = linkPassThreads(run);
    if (run.image.active() && !usesMemoryInputs(run) && !run.verbose && threads > 0) workers.emplace(run, threads);
    if (workers && workers->running()) {
        std::size_t index = 0;
        for (InputFile* file = run.inputFiles; file; file = file->next, ++index) {
            LinkedFile& linked = workers->outcome(index);
            if (linked.state.load(std::memory_order_relaxed) == 1) {
                takeLinkedFile(run, pass, linked);
            } else {
                selectInput(run, *file);
                linkModule(run, pass, *file);
                retireImageRecord(run, pass);
            }
            workers->taken(index);
        }
    } else {
        workers.reset();
        ReadAhead readAhead(run);  // later files are read while earlier ones are linked
        for (InputFile* file = run.inputFiles; file; file = file->next) {
            progress(run);
            selectInput(run, *file);
            linkModule(run, pass, *file);
            releaseHeldInput(*file);
        }
    }
    workers.reset();
    if (run.image.active()) {
        retireImageRecord(run, pass);
        run.image.written = pass.imageWritten;
    }
    pass.recordBuffer.release();
    closeInput(run);
    if (pass.newestRecord) pass.newestRecord->open = false;
}

}  // namespace linker

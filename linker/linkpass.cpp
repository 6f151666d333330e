// The link pass: places the segments in the code and data images, then reads
// every object file a second time, keeps each data record in memory with its
// segment and applies each fix-up of a FIXUPP record to the newest data
// record. Fix-ups that the loader must still complete become relocation
// items (references inside the module) or import fix-ups (references to
// names another module exports). The newest data record stays open, and is
// never written, until the next one arrives.
#include <algorithm>
#include <cstring>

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

// The link pass's own state, for one run of it.
struct LinkPassState {
    Segment* currentSegment = nullptr;
    DataRecord* newestRecord = nullptr;  // open: no flush writes it
    uint8_t* newestBytes = nullptr;      // its bytes, where the fix-ups patch them
    // With the images in memory (run.image), the newest record lives here:
    // an enumerated one's bytes are already in the image; an iterated one's
    // blocks stay in `imageRecord.contents` until the next record arrives,
    // when they are expanded into the image (no fix-up can change them then).
    DataRecord imageRecord;
    Segment* imageRecordSegment = nullptr;
    bool wideRecord = false;
    std::array<FixupThread, 4> targetThreads{};
    std::array<FixupThread, 4> frameThreads{};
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

void addRelocationItem(LinkRun& run, ImageKind targetKind, ImageKind locationKind, uint32_t locationOffset) {
    chargeStorage(run, kRelocationItemCharge);
    RelocationItem item;
    item.locationOffset = locationOffset;
    item.targetInCode = targetKind == Code;
    item.locationInCode = locationKind == Code;
    run.relocationItems.push_back(item);
    ++run.relocationCount;
}

void addImportFixup(LinkRun& run, ImportName& import, bool segmentRelative, ImageKind locationKind,
                    uint32_t locationOffset) {
    chargeStorage(run, kImportFixupCharge);
    ImportFixup fixup;
    fixup.locationOffset = locationOffset;
    fixup.segmentRelative = segmentRelative;
    fixup.locationInCode = locationKind == Code;
    import.fixups.push_back(fixup);
    ++import.fixupCount;
}

namespace {

// Moves the end of the images' written bytes past `count` bytes at `offset`
// of `segment` (bytes never written are not part of the module file).
void noteImageWrite(LinkRun& run, const Segment& segment, uint32_t offset, uint64_t count) {
    if (count == 0) return;
    uint64_t end = uint64_t(run.image.at(segment, offset) - run.image.bytes.get()) + count;
    run.image.written = std::max(run.image.written, end);
}

// The newest record is done with: an iterated one is expanded into the image.
void retireImageRecord(LinkRun& run, LinkPassState& pass) {
    if (!pass.imageRecordSegment) return;
    DataRecord& record = pass.imageRecord;
    expandIteratedInto(record.contents.data(), record.length, run.image.at(*pass.imageRecordSegment, record.offset));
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
            reallocate(run, record.contents, std::max<uint32_t>(dataLength, 1));
            std::memcpy(record.contents.data(), cursor.at, dataLength);
            pass.newestBytes = record.contents.data();
            pass.imageRecordSegment = segment;
            noteImageWrite(run, *segment, offset, uint64_t(extent));
        } else {
            pass.newestBytes = run.image.at(*segment, offset);
            std::memcpy(pass.newestBytes, cursor.at, dataLength);
            noteImageWrite(run, *segment, offset, dataLength);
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
            out.targetName = symbol.name;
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
        const FixupThread& thread = pass_.frameThreads[(fixData >> 4) & 3];
        fixup.frameMethod = thread.method;
        fixup.frameIndex = thread.index;
    } else {
        fixup.frameMethod = omf::fixDataFrame(fixData);
        if (fixup.frameMethod < omf::MethodLocation) fixup.frameIndex = cursor_.index();
    }
    if (fixData & omf::kFixDataTargetThread) {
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
    if (importFixup) addImportFixup(run_, *r.import, false, locationKind_, locationOffset_);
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
        if (!r.unresolved) addImportFixup(run_, *r.import, true, locationKind_, locationOffset_);
    } else if (r.targetKind != Absolute) {
        addRelocationItem(run_, r.targetKind, locationKind_, locationOffset_);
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
            const uint8_t* contents = readRecordContents(run, pass.recordBuffer, contentLength);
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

}  // namespace

void runLinkPass(LinkRun& run) {
    LinkPassState pass;
    run.passNumber = 2;
    pass.recordBuffer = allocateZeroed(run, 2048);
    // Without a budget the images are made in memory (when the host has the
    // room; else the records are kept as with a budget).
    if (run.storage.budget.limit == SIZE_MAX) {
        std::size_t size = std::size_t(run.codeImageLength) + run.dataImageLength;
        run.image.bytes.reset(static_cast<uint8_t*>(std::calloc(std::max<std::size_t>(size, 1), 1)));
        run.image.codeLength = run.codeImageLength;
        run.image.written = 0;
    }
    ReadAhead readAhead(run);  // later files are read while earlier ones are linked
    for (InputFile* file = run.inputFiles; file; file = file->next) {
        progress(run);
        selectInput(run, *file);
        linkModule(run, pass, *file);
        releaseHeldInput(*file);
    }
    if (run.image.active()) retireImageRecord(run, pass);
    pass.recordBuffer.release();
    pass.imageRecord.contents.release();
    closeInput(run);
    if (pass.newestRecord) pass.newestRecord->open = false;
}

}  // namespace linker

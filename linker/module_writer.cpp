// The module writer: owns the output file from its creation before pass one
// to its closing, builds the header area at the end of pass one, writes the
// kept data records into the code and data images (expanding iterated data),
// writes the relocation, import, export, auto-load and debug tables through a
// 16384-byte write window, and completes the header at offset 0 last.
//
// Every output (the module, and the map through the same functions) is
// written to a temporary file beside its name and renamed over that name
// only when it is complete and closed, so a killed or failed run never
// leaves a partial file under it; the earlier file of that name goes when
// the output is created, as a new module replaces it.
#include "linker/module_writer.h"

#include <algorithm>
#include <cstring>

#include "dos/names.h"

namespace linker {

namespace {

constexpr uint32_t kWindowSize = 16384;
constexpr uint32_t kZeroBlockSize = 1024;
constexpr uint32_t kStagingSize = 4096;
constexpr uint64_t kMemoryOutputLimit = uint64_t(64) << 20;  // bytes an output kept in memory may hold

[[noreturn]] void writeFailed(LinkRun& run, const OutputFile& out, int error) {
    report(run, Msg::WriteProblem, {out.path, error});
    throw dos::ProgramExit{10};  // not reached: a FATAL report throws
}

// Collects the entries of a table written front to back from `offset`
// (encoded by format/) and passes them to the write window a few thousand
// bytes at a time: the file's bytes are those of one write per field, with
// far fewer calls.
struct TableWriter {
    LinkRun& run;
    uint32_t offset;  // where the collected bytes go
    std::vector<uint8_t> bytes;

    TableWriter(LinkRun& run_, uint32_t at) : run(run_), offset(at) { bytes.reserve(2 * kStagingSize); }
    // Called after each entry: passes the bytes on once a piece is full.
    void entryDone() {
        if (bytes.size() >= kStagingSize) flush();
    }
    void flush() {
        for (std::size_t done = 0; done < bytes.size();) {
            uint32_t piece = uint32_t(std::min<std::size_t>(kStagingSize, bytes.size() - done));
            bufferedWrite(run, offset, bytes.data() + done, piece);
            offset += piece;
            done += piece;
        }
        bytes.clear();
    }
    // Flushes and returns the offset just past the table.
    uint32_t finish() {
        flush();
        return offset;
    }
};

// --- Iterated data --------------------------------------------------------

// Walks one block at `at`; returns the byte after it, or nullptr when the
// block is malformed. `size` receives its expanded length (saturated).
const uint8_t* measureBlock(const uint8_t* at, const uint8_t* end, int depth, uint64_t& size) {
    constexpr uint64_t kCap = uint64_t(1) << 32;
    if (depth > kMaxIteratedDepth || end - at < 4) return nullptr;
    uint64_t repeat = uint16_t(at[0] | at[1] << 8);
    uint16_t blocks = uint16_t(at[2] | at[3] << 8);
    at += 4;
    uint64_t inner = 0;
    if (blocks == 0) {
        if (end - at < 1 || end - at - 1 < at[0]) return nullptr;
        inner = at[0];
        at += 1 + at[0];
    } else {
        for (uint16_t i = 0; i < blocks; ++i) {
            uint64_t part = 0;
            at = measureBlock(at, end, depth + 1, part);
            if (!at) return nullptr;
            inner = std::min(kCap, inner + part);
        }
    }
    size = std::min(kCap, repeat * inner);
    return at;
}

// Where expanded bytes go: through a staging buffer to the output, or
// straight into memory (`target`, the images of a run without a budget).
struct Staging {
    LinkRun* run;
    uint8_t* buffer;
    uint32_t fill = 0;
    uint32_t outputOffset;
    uint8_t* target = nullptr;

    void add(const uint8_t* bytes, uint32_t count) {
        if (target) {
            std::memcpy(target, bytes, count);
            target += count;
            return;
        }
        if (fill + count > kStagingSize) flush();
        std::memcpy(buffer + fill, bytes, count);
        fill += count;
    }
    void flush() {
        if (fill) writeAt(*run, outputOffset, buffer, fill);
        outputOffset += fill;
        fill = 0;
    }
};

// The block structure of one iterated record, parsed once. Each node keeps
// only its children that emit bytes, so that the expansion's work grows with
// the bytes it writes, never with empty blocks repeated many times.
struct IteratedNode {
    uint16_t repeat = 0;
    const uint8_t* data = nullptr;  // leaf bytes
    uint8_t dataLength = 0;
    std::vector<std::size_t> children;  // indexes of the non-empty nested blocks
};

// Parses one (already measured) block; returns the byte after it.
const uint8_t* parseBlock(const uint8_t* at, const uint8_t* end, std::vector<IteratedNode>& nodes, std::size_t self) {
    nodes[self].repeat = uint16_t(at[0] | at[1] << 8);
    uint16_t blocks = uint16_t(at[2] | at[3] << 8);
    at += 4;
    if (blocks == 0) {
        nodes[self].dataLength = at[0];
        nodes[self].data = at + 1;
        return at + 1 + at[0];
    }
    for (uint16_t i = 0; i < blocks; ++i) {
        uint64_t size = 0;
        measureBlock(at, end, 0, size);
        if (size == 0) {
            at = measureBlock(at, end, 0, size);
            continue;
        }
        std::size_t child = nodes.size();
        nodes.emplace_back();
        nodes[self].children.push_back(child);
        at = parseBlock(at, end, nodes, child);
    }
    return at;
}

void expandNode(const std::vector<IteratedNode>& nodes, std::size_t index, Staging& out) {
    const IteratedNode& node = nodes[index];
    for (uint16_t r = 0; r < node.repeat; ++r) {
        if (node.children.empty())
            out.add(node.data, node.dataLength);
        else
            for (std::size_t child : node.children) expandNode(nodes, child, out);
    }
}

// Expands the blocks of one iterated record (already checked) into `out`.
void expandBlocks(const uint8_t* at, const uint8_t* end, Staging& out) {
    std::vector<IteratedNode> nodes;
    while (at < end) {
        uint64_t size = 0;
        const uint8_t* after = measureBlock(at, end, 1, size);
        if (size > 0) {
            nodes.clear();
            nodes.emplace_back();
            parseBlock(at, end, nodes, 0);
            expandNode(nodes, 0, out);
        }
        at = after;
    }
}

void expandIterated(LinkRun& run, const DataRecord& record, const Segment& segment, uint32_t fileOffset) {
    const uint8_t* at = record.contents.data();
    const uint8_t* end = at + record.length;
    if (iteratedLength(at, record.length) < 0)
        report(run, Msg::BadIteratedData,
               {segment.name, segment.module ? segment.module->path : std::string(),
                segment.module ? segment.module->moduleName : std::string(), 0u});
    PageBuffer& page = *run.storage.workingPage;
    page.pageNumber = kEmptyPage;  // its bytes are about to be overwritten
    Staging out{&run, page.bytes(), 0, fileOffset};
    expandBlocks(at, end, out);
    out.flush();
}

}  // namespace

void expandIteratedInto(const uint8_t* contents, uint32_t length, uint8_t* target) {
    Staging out{nullptr, nullptr, 0, 0, target};
    expandBlocks(contents, contents + length, out);
}

int64_t iteratedLength(const uint8_t* contents, uint32_t length) {
    const uint8_t* at = contents;
    const uint8_t* end = contents + length;
    uint64_t total = 0;
    while (at < end) {
        uint64_t size = 0;
        at = measureBlock(at, end, 1, size);
        if (!at) return -1;
        total = std::min<uint64_t>(uint64_t(1) << 32, total + size);
    }
    return int64_t(total);
}

// --- Output file ------------------------------------------------------------

int openOutput(OutputFile& out, const std::string& path, bool keepEarlier) {
    out.path = path;
    out.placed = false;
    out.fileEnd = 0;
    out.nextPosition = 0;
    out.windowActive = false;
    out.windowDirty = false;
    if (out.memory) {
        out.memory->clear();
        out.exists = true;
        return 0;
    }
    // The earlier file goes now, as a new output replaces it; the new one
    // takes the name only when complete.
    int error = keepEarlier ? 0 : dos::deleteFile(path);
    if (error && error != dos::NoSuchFile) return error;
    out.file = dos::createTemporaryFor(path, out.temporaryPath, error);
    if (!out.file.isOpen()) return error ? error : dos::AccessDenied;
    out.exists = true;
    return 0;
}

namespace {

// True when the file at `path` is one of the files the link reads (an object
// file or a file copied into the module), found as the reading will find it.
bool outputIsAnInput(LinkRun& run, const std::string& path) {
    if (usesMemoryInputs(run) || dos::testAccess(path) != 0) return false;
    // Only a file of the same last name can be the same file (the search
    // adds directories, never changes the name), so most are passed over
    // without a look at the disk.
    std::string name = dos::lastComponent(path), identity;
    auto same = [&](const std::string& written) {
        if (written.empty() || !dos::equalsIgnoreCase(dos::lastComponent(written), name)) return false;
        if (identity.empty()) identity = inputIdentity(run, path);
        return inputIdentity(run, locateNamedFile(run, written)) == identity;
    };
    for (InputFile* file = run.inputFiles; file; file = file->next)
        if (same(file->path)) return true;
    for (const std::string* block :
         {&run.customPath, &run.messagePath, &run.helpPath, &run.sharedLibraryPath, &run.xdcDataPath})
        if (same(*block)) return true;
    return false;
}

}  // namespace

void createOutputFile(LinkRun& run) {
    // An earlier module that the link itself reads (a shared module linked
    // into its successor, an object of the module's name) is not deleted
    // first: it is read, and replaced only by the complete module, so a
    // failed link keeps it.
    bool keepEarlier = outputIsAnInput(run, run.outputPath);
    if (openOutput(run.output, run.outputPath, keepEarlier) != 0) report(run, Msg::CantOpenFile, {run.outputPath, -1});
}

void writeOutput(LinkRun& run, OutputFile& out, uint32_t offset, const void* bytes, uint32_t count) {
    if (out.memory) {
        // The same bytes as the file: a gap before `offset` reads as zeros.
        // Memory is not a disk: beyond its limit a write fails like a full one.
        uint64_t end = uint64_t(offset) + count;
        if (end > kMemoryOutputLimit) writeFailed(run, out, -1);
        if (end > out.memory->size()) out.memory->resize(std::size_t(end));
        std::memcpy(out.memory->data() + offset, bytes, count);
        out.fileEnd = std::max(out.fileEnd, offset + count);
        return;
    }
    if (offset > out.fileEnd) {
        long end = out.file.seekEnd();
        if (end < 0) report(run, Msg::SeekFailed, Fatal, 10, {out.path});
        static const uint8_t zeros[kZeroBlockSize] = {};
        uint32_t at = uint32_t(end);
        while (at < offset) {
            uint32_t piece = std::min(kZeroBlockSize, offset - at);
            long written = out.file.writeAt(long(at), zeros, piece);
            if (written != long(piece)) writeFailed(run, out, written < 0 ? -1 : 0);
            at += piece;
        }
    }
    if (offset + count > out.fileEnd) out.fileEnd = offset + count;
    if (count == 0) return;
    long written = out.file.writeAt(long(offset), bytes, count);
    if (written != long(count)) writeFailed(run, out, written < 0 ? -1 : 0);
}

void bufferedOutput(LinkRun& run, OutputFile& out, uint32_t offset, const void* bytes, uint32_t count) {
    if (out.window.size() != kWindowSize) out.window.assign(kWindowSize, 0);
    if (out.windowActive && (offset < out.windowStart || offset + count >= out.windowLimit)) {
        flushOutputWindow(run, out);
        out.windowActive = false;
    }
    if (!out.windowActive) {
        out.windowActive = true;
        out.windowStart = offset;
        out.windowLimit = offset + kWindowSize;
        out.windowHigh = offset;
    }
    // Bytes skipped over inside the window are zeros, never stale contents.
    if (offset > out.windowHigh) std::memset(&out.window[out.windowHigh - out.windowStart], 0, offset - out.windowHigh);
    std::memcpy(&out.window[offset - out.windowStart], bytes, count);
    out.windowDirty = true;
    out.windowHigh = std::max(out.windowHigh, offset + count);
}

void flushOutputWindow(LinkRun& run, OutputFile& out) {
    if (!out.windowDirty) return;
    out.windowDirty = false;
    writeOutput(run, out, out.windowStart, out.window.data(), out.windowHigh - out.windowStart);
}

void finishOutput(LinkRun& run, OutputFile& out, bool place) {
    flushOutputWindow(run, out);
    out.windowActive = false;
    if (out.memory) {
        out.placed = place;
        out.exists = !place;
        return;
    }
    // A failed close may have lost written data: the output is not kept.
    if (int error = out.file.close()) report(run, Msg::CantClose, Fatal, 10, {out.path, error});
    if (!place) return;
    if (int error = dos::replaceWithTemporary(out.temporaryPath, out.path))
        report(run, Msg::WriteProblem, {out.path, error});
    out.placed = true;
    out.exists = false;
}

void discardOutput(OutputFile& out) {
    if (out.memory && out.exists) out.memory->clear();
    out.file.close();
    if (out.exists && !out.memory) dos::deleteFile(out.temporaryPath);
    out.exists = false;
}

void writeAt(LinkRun& run, uint32_t offset, const void* bytes, uint32_t count) {
    writeOutput(run, run.output, offset, bytes, count);
}

void bufferedWrite(LinkRun& run, uint32_t offset, const void* bytes, uint32_t count) {
    bufferedOutput(run, run.output, offset, bytes, count);
}

void flushWindow(LinkRun& run) { flushOutputWindow(run, run.output); }

void closeOutputFile(LinkRun& run) { finishOutput(run, run.output, run.errorCount == 0); }

// --- Header area ------------------------------------------------------------

void buildHeaderArea(LinkRun& run) {
    std::vector<uint8_t> rest;
    format::appendVariableHeader(rest, run.description, run.stackSize, run.screenName, run.threadName);
    format::VersionRecord version{run.versionMajor, run.versionMinor, run.versionRevision,
                                  run.versionYear,  run.versionMonth, run.versionDay};
    format::appendVersionRecord(rest, version);
    if (run.copyrightSet) format::appendCopyrightRecord(rest, run.copyright);
    rest.resize(rest.size() + format::kExtendedHeaderSize, 0);  // encoded by completeHeader

    std::size_t size = format::kModuleHeaderSize + rest.size();
    if (size > format::kHeaderAreaSize)
        report(run, Msg::HeaderAreaTooLarge, {unsigned(size), unsigned(format::kHeaderAreaSize)});
    std::copy(rest.begin(), rest.end(), run.headerArea.begin() + format::kModuleHeaderSize);

    format::ModuleHeader& header = run.header;
    header.codeImageOffset = uint32_t(size);
    header.codeImageLength = run.codeImageLength;
    header.dataImageOffset = header.codeImageOffset + run.codeImageLength;
    header.dataImageLength = run.dataImageLength;
    header.uninitializedDataLength = 0;
    header.relocationOffset = header.dataImageOffset + run.dataImageLength;
    header.relocationCount = 0;

    if (run.versionMajor == 0 && run.versionMinor == 0) {
        consoleWrite(run, "Please add VERSION information to your makefile!!!\r\n");
    } else {
        char revision = run.versionRevision ? char(64 + run.versionRevision) : ' ';
        consolePrint(run, "    Version: %lu.%02lu%c  ", {run.versionMajor, run.versionMinor, revision});
        consolePrint(run, "(%02lu\\%02lu\\%02lu)\r\n", {run.versionMonth, run.versionDay, run.versionYear % 100});
    }
}

// --- Images -------------------------------------------------------------------

namespace {

// Enumerated records that follow each other in the file are collected and
// written together: the file's bytes are the same as with one write per
// record, with far fewer system calls.
struct PendingWrite {
    LinkRun& run;
    std::vector<uint8_t>& bytes;
    uint32_t offset = 0;

    void add(uint32_t at, const uint8_t* data, uint32_t count) {
        if (!bytes.empty() && (at != offset + bytes.size() || bytes.size() + count > kPendingLimit)) flush();
        if (bytes.empty()) offset = at;
        bytes.insert(bytes.end(), data, data + count);
    }
    void flush() {
        if (!bytes.empty()) writeAt(run, offset, bytes.data(), uint32_t(bytes.size()));
        bytes.clear();
    }
    static constexpr std::size_t kPendingLimit = 65536;
};

}  // namespace

void flushDataRecords(LinkRun& run) {
    if (run.image.active()) {
        // Made in memory: written once, up to the last byte a record gave.
        // A flush asked for by the allocator leaves them (they are the
        // images being made, not records to give back).
        if (run.storage.flushing) return;
        if (run.image.written) writeAt(run, run.header.codeImageOffset, run.image.bytes.get(), uint32_t(run.image.written));
        run.image.bytes.reset();
        return;
    }
    std::vector<uint8_t> pendingBytes;
    PendingWrite pending{run, pendingBytes};
    uint32_t codeOffset = run.header.codeImageOffset;
    uint32_t dataOffset = run.header.dataImageOffset;
    for (Segment* segment = run.firstSegment; segment; segment = segment->next) {
        uint32_t base = (segment->kind == Code ? codeOffset : dataOffset) + segment->start;
        for (auto record = segment->dataRecords.begin(); record != segment->dataRecords.end();) {
            if (record->open) {
                ++record;
                continue;
            }
            uint32_t fileOffset = base + record->offset;
            if (record->recordKind == 2) {
                pending.flush();
                expandIterated(run, *record, *segment, fileOffset);
            } else {
                pending.add(fileOffset, record->contents.data(), record->length);
            }
            record = segment->dataRecords.erase(record);
        }
    }
    pending.flush();
}

// --- Tables -------------------------------------------------------------------

void writeRelocationTable(LinkRun& run) {
    uint32_t offset = run.header.relocationOffset;
    TableWriter table(run, offset);
    uint32_t count = 0;
    for (std::size_t i = run.relocationItems.size(); i-- > 0;) {
        const RelocationItem* item = &run.relocationItems[i];
        format::appendU32(table.bytes, format::relocationEntry(item->targetInCode, item->locationInCode,
                                                               item->locationOffset));
        table.entryDone();
        ++count;
    }
    table.finish();
    run.header.relocationCount = count;
    run.output.nextPosition = offset + 4 * count;
}

void writeImportTable(LinkRun& run) {
    run.header.importOffset = run.output.nextPosition;
    TableWriter table(run, run.output.nextPosition);
    uint32_t count = 0;
    std::vector<uint32_t> fixups;
    for (ImportName* import = run.importNames; import; import = import->next) {
        if (import->fixups.empty()) continue;
        fixups.clear();
        fixups.reserve(import->fixups.size());
        for (std::size_t i = import->fixups.size(); i-- > 0;) {
            const ImportFixup* fixup = &import->fixups[i];
            fixups.push_back(
                format::importFixupEntry(fixup->segmentRelative, fixup->locationInCode, fixup->locationOffset));
        }
        format::appendImportEntry(table.bytes, import->name, fixups);
        table.entryDone();
        ++count;
    }
    run.output.nextPosition = table.finish();
    run.header.importCount = count;
}

void writeExportTable(LinkRun& run) {
    run.header.exportOffset = run.output.nextPosition;
    TableWriter table(run, run.output.nextPosition);
    uint32_t count = 0;
    for (ExportName* name = run.exportNames; name; name = name->next) {
        Symbol* symbol = findSymbol(run, name->name);
        if (symbol && symbol->state == Public && symbol->kind != Absolute) {
            name->symbol = symbol;
            format::appendExportEntry(table.bytes, name->name,
                                      format::exportEntryValue(symbol->kind == Code, symbol->value));
            table.entryDone();
            ++count;
        } else if (!findImportName(run, name->name)) {
            report(run, Msg::ExportUnresolved, {name->name});
        }
    }
    run.output.nextPosition = table.finish();
    run.header.exportCount = count;
}

void writeAutoLoadTable(LinkRun& run) {
    run.header.autoLoadOffset = run.output.nextPosition;
    TableWriter table(run, run.output.nextPosition);
    uint32_t count = 0;
    for (ModuleDependency* dependency = run.moduleDependencies; dependency; dependency = dependency->next) {
        format::appendName(table.bytes, dependency->name);
        table.entryDone();
        ++count;
    }
    run.output.nextPosition = table.finish();
    run.header.autoLoadCount = count;
}

void writeDebugRecords(LinkRun& run) {
    run.header.debugInfoOffset = run.output.nextPosition;
    TableWriter table(run, run.output.nextPosition);
    uint32_t count = 0;
    if (run.debugWanted) {
        for (Symbol* symbol = run.firstSymbol; symbol; symbol = symbol->next) {
            if (symbol->state != Public) continue;
            format::appendDebugRecord(table.bytes, uint8_t(symbol->kind), symbol->value, std::string(symbol->name()));
            table.entryDone();
            ++count;
        }
    }
    run.output.nextPosition = table.finish();
    run.header.debugRecordCount = count;
}

// --- Header -----------------------------------------------------------------

namespace {

// The code-image offset of an entry procedure; `unresolved` and `notCode`
// are its two messages (each with its own exit status).
uint32_t procedureOffset(LinkRun& run, const std::string& name, Msg unresolved, Msg notCode) {
    Symbol* symbol = findSymbol(run, name);
    if (!symbol) report(run, unresolved, {name});
    if (symbol->kind != Code) report(run, notCode, {name});
    if (symbol->state != Public) report(run, unresolved, {name});
    return symbol->value;
}

}  // namespace

std::string moduleFileName(const std::string& path) {
    std::string name = dos::lastComponent(path);
    if (name.size() > format::kModuleNameMax) name = name.substr(name.size() - format::kModuleNameMax);
    return name;
}

void completeHeader(LinkRun& run) {
    format::ModuleHeader& header = run.header;
    header.formatVersion = format::kFormatVersion;
    header.moduleName = moduleFileName(run.outputPath);
    header.startOffset = procedureOffset(run, run.startName, Msg::StartUnresolved, Msg::StartNotInCode);
    header.exitOffset = procedureOffset(run, run.exitName, Msg::ExitUnresolved, Msg::ExitNotInCode);
    if (!run.checkName.empty())
        header.checkOffset = procedureOffset(run, run.checkName, Msg::CheckUnresolved, Msg::CheckNotInCode);
    uint8_t* area = run.headerArea.data();
    format::encodeModuleHeader(header, area);
    format::encodeExtendedHeader(run.extended, area + header.codeImageOffset - format::kExtendedHeaderSize);
    writeAt(run, 0, area, header.codeImageOffset);
}

}  // namespace linker

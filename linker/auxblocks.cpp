// The optional blocks copied into a module from other files: custom data, a
// message file (checked by its signature), a help file, the parts of a shared
// module and XDC data. Each is appended at the output's next position through
// the write window and located in the fixed or the extended header. Files
// shorter than their own contents claim end the link with message 45.
#include <cstring>
#include <vector>

#include "format/message_file.h"
#include "linker/module_writer.h"

namespace linker {

namespace {

constexpr uint32_t kCopyBufferSize = 4096;

dos::File openBlockFile(LinkRun& run, const std::string& name) {
    int error = 0;
    dos::File file = openForReading(run, locateNamedFile(run, name), error);
    if (!file.isOpen()) report(run, Msg::CantOpenFile, {name, -1});
    return file;
}

void closeBlockFile(LinkRun& run, dos::File& file, const std::string& name) {
    if (file.close()) report(run, Msg::CantClose, {name, -1});
}

long readPiece(LinkRun& run, dos::File& file, uint32_t offset, uint8_t* buffer, uint32_t count,
               const std::string& name) {
    long got = file.readAt(long(offset), buffer, count);
    if (got < 0) report(run, Msg::ReadProblem, {name, -1});
    return got;
}

// Reads exactly `count` bytes; a file that ends first is message 45.
void readExact(LinkRun& run, dos::File& file, uint32_t offset, uint8_t* buffer, uint32_t count,
               const std::string& name) {
    if (readPiece(run, file, offset, buffer, count, name) != long(count))
        report(run, Msg::FileShorterThanContents, {name});
}

// Copies a whole file at the next position; returns the number of bytes.
// With `check`, the first piece must be a message file's.
uint32_t copyWholeFile(LinkRun& run, const std::string& name, bool check) {
    dos::File file = openBlockFile(run, name);
    std::vector<uint8_t> copy(kCopyBufferSize);
    uint8_t* buffer = copy.data();
    uint32_t copied = 0;
    for (;;) {
        long got = readPiece(run, file, copied, buffer, kCopyBufferSize, name);
        if (check && copied == 0) {
            if (got < long(format::kMessageFileSignatureLength) ||
                std::memcmp(buffer, format::kMessageFileSignature, format::kMessageFileSignatureLength) != 0)
                report(run, Msg::InvalidMessageFile, {name});
            if (got < long(format::kMessageFileMinimumSize)) report(run, Msg::FileShorterThanContents, {name});
            run.extended.messageValue1 = format::getU32(buffer + format::kMessageValue1Offset);
            run.extended.messageValue2 = format::getU32(buffer + format::kMessageValue2Offset);
        }
        if (got <= 0) break;
        bufferedWrite(run, run.output.nextPosition, buffer, uint32_t(got));
        run.output.nextPosition += uint32_t(got);
        copied += uint32_t(got);
    }
    closeBlockFile(run, file, name);
    return copied;
}

void copyToExtended(LinkRun& run, const std::string& name, uint32_t& offsetField, uint32_t& lengthField, bool check) {
    if (name.empty()) return;
    offsetField = run.output.nextPosition;
    lengthField = copyWholeFile(run, name, check);
}

// Copies a length-prefixed name from the shared module; returns the bytes taken.
uint32_t copyName(LinkRun& run, dos::File& file, uint32_t offset, const std::string& name) {
    uint8_t bytes[256];
    readExact(run, file, offset, bytes, 1, name);
    readExact(run, file, offset + 1, bytes + 1, bytes[0], name);
    bufferedWrite(run, run.output.nextPosition, bytes, 1u + bytes[0]);
    run.output.nextPosition += 1u + bytes[0];
    return 1u + bytes[0];
}

uint32_t copyBytes(LinkRun& run, dos::File& file, uint32_t offset, uint32_t count, const std::string& name) {
    uint8_t bytes[8];
    readExact(run, file, offset, bytes, count, name);
    bufferedWrite(run, run.output.nextPosition, bytes, count);
    run.output.nextPosition += count;
    return count;
}

}  // namespace

void copyFileRange(LinkRun& run, dos::File& input, uint32_t start, uint32_t length, uint32_t outputOffset,
                   uint8_t* buffer, uint32_t bufferSize, const std::string& fileName) {
    while (length > 0) {
        uint32_t want = std::min(length, bufferSize);
        long got = readPiece(run, input, start, buffer, want, fileName);
        // A file that ends before the range does is rejected, never waited on.
        if (got == 0) report(run, Msg::FileShorterThanContents, {fileName});
        start += uint32_t(got);
        length -= uint32_t(got);
        bufferedWrite(run, outputOffset, buffer, uint32_t(got));
        outputOffset += uint32_t(got);
    }
}

void copyCustomData(LinkRun& run) {
    run.header.customDataOffset = run.output.nextPosition;
    if (run.customPath.empty()) return;
    run.header.customDataLength = copyWholeFile(run, run.customPath, false);
}

void copyMessageFile(LinkRun& run) {
    copyToExtended(run, run.messagePath, run.extended.messageFileOffset, run.extended.messageFileLength, true);
}

void copyHelpFile(LinkRun& run) {
    copyToExtended(run, run.helpPath, run.extended.helpFileOffset, run.extended.helpFileLength, false);
}

void copyXdcData(LinkRun& run) {
    copyToExtended(run, run.xdcDataPath, run.extended.xdcDataOffset, run.extended.xdcDataLength, false);
}

void copySharedModule(LinkRun& run) {
    const std::string& name = run.sharedLibraryPath;
    if (name.empty()) return;
    dos::File file = openBlockFile(run, name);
    uint8_t header[format::kHeaderAreaSize] = {};
    long got = readPiece(run, file, 0, header, sizeof header, name);
    if (got < long(format::kModuleHeaderSize)) report(run, Msg::FileShorterThanContents, {name});
    if (!format::hasModuleSignature(header, std::size_t(got))) report(run, Msg::InvalidSharedModule, {name});
    const format::ModuleHeader shared = format::decodeModuleHeader(header);
    format::ExtendedHeader& ext = run.extended;
    OutputFile& out = run.output;
    std::vector<uint8_t> buffer(kCopyBufferSize);

    // Code and data images.
    ext.sharedCodeOffset = out.nextPosition;
    ext.sharedCodeLength = shared.codeImageLength;
    copyFileRange(run, file, shared.codeImageOffset, shared.codeImageLength, out.nextPosition, buffer.data(),
                  kCopyBufferSize, name);
    out.nextPosition += shared.codeImageLength;
    ext.sharedDataOffset = out.nextPosition;
    ext.sharedDataLength = shared.dataImageLength;
    copyFileRange(run, file, shared.dataImageOffset, shared.dataImageLength, out.nextPosition, buffer.data(),
                  kCopyBufferSize, name);
    out.nextPosition += shared.dataImageLength;

    // Relocation entries.
    ext.sharedRelocationOffset = out.nextPosition;
    ext.sharedRelocationCount = shared.relocationCount;
    uint32_t at = shared.relocationOffset;
    for (uint32_t i = 0; i < shared.relocationCount; ++i) at += copyBytes(run, file, at, 4, name);

    // Export entries: name and value.
    ext.sharedExportOffset = out.nextPosition;
    ext.sharedExportCount = shared.exportCount;
    at = shared.exportOffset;
    for (uint32_t i = 0; i < shared.exportCount; ++i) {
        at += copyName(run, file, at, name);
        at += copyBytes(run, file, at, 4, name);
    }

    // Import entries: name, fix-up count, fix-ups.
    ext.sharedImportOffset = out.nextPosition;
    ext.sharedImportCount = shared.importCount;
    at = shared.importOffset;
    for (uint32_t i = 0; i < shared.importCount; ++i) {
        at += copyName(run, file, at, name);
        uint8_t countBytes[4];
        readExact(run, file, at, countBytes, 4, name);
        uint32_t fixups = format::getU32(countBytes);
        at += copyBytes(run, file, at, 4, name);
        for (uint32_t j = 0; j < fixups; ++j) at += copyBytes(run, file, at, 4, name);
    }

    // Debug records: kind and offset, then the name.
    ext.sharedDebugInfoOffset = out.nextPosition;
    ext.sharedDebugRecordCount = shared.debugRecordCount;
    at = shared.debugInfoOffset;
    for (uint32_t i = 0; i < shared.debugRecordCount; ++i) {
        at += copyBytes(run, file, at, 5, name);
        at += copyName(run, file, at, name);
    }

    ext.sharedStartOffset = shared.startOffset;
    ext.sharedExitOffset = shared.exitOffset;
    closeBlockFile(run, file, name);
}

}  // namespace linker

// Tells what a file is (module, packed module, packed plain file) and reads
// it: a module through readModule, a packed file's header here, and with
// --expand the expanded data in memory, dumped as a module when it is one.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "format/module_format.h"
#include "format/packed_file.h"
#include "inspect/dump.h"
#include "packer/unpack.h"

namespace inspect {

namespace {

constexpr std::size_t kPackedModuleHeader = format::kPackedModuleHeaderSize;
constexpr std::size_t kPackedFileHeader = format::kPackedFileHeaderSize;

std::string hexByte(uint8_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", value);
    return text;
}

// A module signature with the packer's mark, or (the packer keeps a head
// whose formatVersion was not 4 as it is) the packed header's marker bytes.
bool isPackedModule(const uint8_t* data, std::size_t size) {
    // This read is not checked against size, so the caller must first make sure that a whole
    // module header is there, as readFile does.
    uint32_t version = format::getU32(data + format::kFormatVersionOffset);
    if (version == format::kPackedFormatVersion) return true;
    // A head with the plain version 4 is not taken as packed, even when its bytes where the marker
    // would be happen to match. The size test stands before the decode so that a short file is not
    // read past its end.
    return version != format::kFormatVersion && size >= kPackedModuleHeader &&
           format::decodePackedModuleHeader(data).markerValid;
}

// Failures here become lines in dump.problems and are not thrown, so the packed header that was
// already read still reaches the report. packed.expanded is set only after the expander has
// reported success.
void expand(Dump& dump, PackedDump& packed, const uint8_t* data, std::size_t size, const Options& options) {
    packed.expandAsked = true;
    // The limit is held against the size the header claims, before any work is done; a size equal
    // to the limit is still expanded.
    if (packed.expandedSize > options.expandLimit) {
        dump.problems.push_back("the expanded size " + std::to_string(packed.expandedSize) +
                                " is more than hlmdump expands (" + std::to_string(options.expandLimit) + ")");
        return;
    }
    std::vector<uint8_t> expanded;
    // The claimed size alone must not decide the allocation. A 1000-byte file reserves at most 64
    // * 1000 + 4096 = 68096 bytes, whatever its header says, and the vector grows by itself if
    // more arrives.
    expanded.reserve(std::min<std::size_t>(packed.expandedSize, 64 * size + 4096));
    packer::ExpandResult result = packer::expandPacked(data, size, [&](const uint8_t* bytes, std::size_t count) {
        expanded.insert(expanded.end(), bytes, bytes + count);
    });
    if (!result.ok) {
        dump.problems.push_back("the packed data cannot be expanded: " + result.error);
        return;
    }
    packed.expanded = true;
    // For a packed plain file it is enough to know that the data expands; the bytes are dropped on
    // return.
    if (!packed.module) return;
    // The size must be tested here because readModule decodes the fixed header without a size
    // check.
    if (expanded.size() < format::kModuleHeaderSize || !format::hasModuleSignature(expanded.data(), expanded.size())) {
        dump.problems.push_back("the expanded data is not a module file");
        return;
    }
    packed.expandedModule = readModule(expanded.data(), expanded.size(), dump.problems);
}

void readPackedModule(Dump& dump, const uint8_t* data, std::size_t size, const Options& options) {
    if (size < kPackedModuleHeader)
        throw dos::ProgramExit{2,
                               "the file is too short for a packed module header (" + std::to_string(size) + " bytes)"};
    PackedDump& packed = dump.packed.emplace();
    packed.module = true;
    const format::PackedHeader header = format::decodePackedModuleHeader(data);
    const uint32_t version = header.formatVersion;
    // A length byte larger than the field is cut to the bytes that follow it in the field, so the
    // text never takes in the fields behind the name.
    std::size_t nameLength = std::min<std::size_t>(data[format::OffModuleName], format::kModuleNameFieldSize - 1);
    packed.header.hex("formatVersion", version);
    packed.header.text("moduleName",
                       std::string(reinterpret_cast<const char*>(data + format::OffModuleName + 1), nameLength));
    packed.header.number("headLength", format::kPackedHeadSize);
    packed.header.text("marker", hexByte(header.marker[0]) + " " + hexByte(header.marker[1]));
    packed.expandedSize = header.expandedSize;
    packed.header.number("expandedSize", packed.expandedSize);
    packed.header.number("streamOffset", kPackedModuleHeader);
    // The version and the marker are checked separately because isPackedModule accepts a file on
    // either of them: one found by its marker has another version, and one found by its version
    // may have wrong marker bytes.
    if (version != format::kPackedFormatVersion)
        dump.problems.push_back("formatVersion in the packed head is " + std::to_string(version) + ", not 0x84");
    if (!header.markerValid)
        dump.problems.push_back("the marker bytes at offset 400 are " + hexByte(header.marker[0]) + " " +
                                hexByte(header.marker[1]) + ", not 0x01 0x0A");
    if (packed.expandedSize < format::kPackedHeadSize)
        dump.problems.push_back("expandedSize " + std::to_string(packed.expandedSize) +
                                " is less than the 400-byte module head");
    // Expansion comes last, so the header's own problems stand before those of the expanded data,
    // and it is tried even when the header had problems.
    if (options.expand) expand(dump, packed, data, size, options);
}

void readPackedFile(Dump& dump, const uint8_t* data, std::size_t size, const Options& options) {
    if (size < kPackedFileHeader)
        throw dos::ProgramExit{2,
                               "the file is too short for a packed file header (" + std::to_string(size) + " bytes)"};
    PackedDump& packed = dump.packed.emplace();
    // packed.module is not set on this path, which is what makes expand stop before it looks for a
    // module.
    const format::PackedHeader header = format::decodePackedFileHeader(data);
    packed.header.text("signature", std::string(format::kPackedFileSignature));
    packed.header.text("storedName", header.storedName);
    packed.header.text("marker",
                       hexByte(header.marker[0]) + " " + hexByte(header.marker[1]) + " " + hexByte(header.marker[2]));
    packed.expandedSize = header.expandedSize;
    packed.header.number("expandedSize", packed.expandedSize);
    packed.header.number("streamOffset", kPackedFileHeader);
    if (!header.markerValid)
        dump.problems.push_back("the marker bytes at offset 24 are " + hexByte(header.marker[0]) + " " +
                                hexByte(header.marker[1]) + " " + hexByte(header.marker[2]) + ", not 0x1A 0x01 0x0A");
    if (options.expand) expand(dump, packed, data, size, options);
}

}  // namespace

Dump readFile(const std::string& fileName, const uint8_t* data, std::size_t size, const Options& options) {
    Dump dump;
    dump.fileName = fileName;
    dump.fileSize = size;
    if (format::hasModuleSignature(data, size)) {
        // The packed test must come before the plain one, since both kinds start with the module
        // signature. The size test stands first because isPackedModule reads the header unchecked;
        // a shorter file falls through to the error below.
        if (size >= format::kModuleHeaderSize && isPackedModule(data, size)) {
            dump.kind = "packed module";
            readPackedModule(dump, data, size, options);
            return dump;
        }
        if (size < format::kModuleHeaderSize)
            throw dos::ProgramExit{2, "the file is too short for a module header (" + std::to_string(size) + " bytes)"};
        dump.kind = "module";
        dump.module = readModule(data, size, dump.problems);
        return dump;
    }
    if (format::hasPackedFileSignature(data, size)) {
        dump.kind = "packed file";
        readPackedFile(dump, data, size, options);
        return dump;
    }
    throw dos::ProgramExit{2, "not a module file or a packed file"};
}

}  // namespace inspect

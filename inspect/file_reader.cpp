// Tells what a file is (module, packed module, packed plain file) and reads
// it: a module through readModule, a packed file's header here, and with
// --expand the expanded data in memory, dumped as a module when it is one.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "format/module_format.h"
#include "inspect/dump.h"
#include "packer/packr.h"
#include "packer/unpack.h"

namespace inspect {

namespace {

constexpr std::size_t kPackedModuleHeader = packr::kModuleHeadSize + 6;  // head, 0x01 0x0A, size
constexpr std::size_t kPackedFileHeader = 31;

std::string hexByte(uint8_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", value);
    return text;
}

// A module signature with the packer's mark, or (the packer keeps a head
// whose formatVersion was not 4 as it is) the packed header's marker bytes.
bool isPackedModule(const uint8_t* data, std::size_t size) {
    uint32_t version = format::getU32(data + format::kFormatVersionOffset);
    if (version == format::kPackedFormatVersion) return true;
    return version != format::kFormatVersion && size >= kPackedModuleHeader && data[400] == 0x01 &&
           data[401] == 0x0A;
}

void expand(Dump& dump, PackedDump& packed, const uint8_t* data, std::size_t size, const Options& options) {
    packed.expandAsked = true;
    if (packed.expandedSize > options.expandLimit) {
        dump.problems.push_back("the expanded size " + std::to_string(packed.expandedSize) +
                                " is more than hlmdump expands (" + std::to_string(options.expandLimit) + ")");
        return;
    }
    std::vector<uint8_t> expanded;
    expanded.reserve(std::min<std::size_t>(packed.expandedSize, 64 * size + 4096));
    unpack::ExpandResult result = unpack::expandPacked(data, size, [&](const uint8_t* bytes, std::size_t count) {
        expanded.insert(expanded.end(), bytes, bytes + count);
    });
    if (!result.ok) {
        dump.problems.push_back("the packed data cannot be expanded: " + result.error);
        return;
    }
    packed.expanded = true;
    if (!packed.module) return;
    if (expanded.size() < format::kModuleHeaderSize || !format::hasModuleSignature(expanded.data(), expanded.size())) {
        dump.problems.push_back("the expanded data is not a module file");
        return;
    }
    packed.expandedModule = readModule(expanded.data(), expanded.size(), dump.problems);
}

void readPackedModule(Dump& dump, const uint8_t* data, std::size_t size, const Options& options) {
    if (size < kPackedModuleHeader)
        throw DumpExit{2, "the file is too short for a packed module header (" + std::to_string(size) + " bytes)"};
    PackedDump& packed = dump.packed.emplace();
    packed.module = true;
    uint32_t version = format::getU32(data + format::kFormatVersionOffset);
    std::size_t nameLength = std::min<std::size_t>(data[format::OffModuleName], format::kModuleNameFieldSize - 1);
    packed.header.hex("formatVersion", version);
    packed.header.text("moduleName",
                       std::string(reinterpret_cast<const char*>(data + format::OffModuleName + 1), nameLength));
    packed.header.number("headLength", packr::kModuleHeadSize);
    packed.header.text("marker", hexByte(data[400]) + " " + hexByte(data[401]));
    packed.expandedSize = format::getU32(data + 402);
    packed.header.number("expandedSize", packed.expandedSize);
    packed.header.number("streamOffset", kPackedModuleHeader);
    if (version != format::kPackedFormatVersion)
        dump.problems.push_back("formatVersion in the packed head is " + std::to_string(version) + ", not 0x84");
    if (data[400] != 0x01 || data[401] != 0x0A)
        dump.problems.push_back("the marker bytes at offset 400 are " + hexByte(data[400]) + " " + hexByte(data[401]) +
                                ", not 0x01 0x0A");
    if (packed.expandedSize < packr::kModuleHeadSize)
        dump.problems.push_back("expandedSize " + std::to_string(packed.expandedSize) +
                                " is less than the 400-byte module head");
    if (options.expand) expand(dump, packed, data, size, options);
}

void readPackedFile(Dump& dump, const uint8_t* data, std::size_t size, const Options& options) {
    if (size < kPackedFileHeader)
        throw DumpExit{2, "the file is too short for a packed file header (" + std::to_string(size) + " bytes)"};
    PackedDump& packed = dump.packed.emplace();
    const char* name = reinterpret_cast<const char*>(data + 12);
    packed.header.text("signature", std::string(packr::kPackedFileSignature));
    packed.header.text("storedName", std::string(name, strnlen(name, packr::kPackedNameSize)));
    packed.header.text("marker", hexByte(data[24]) + " " + hexByte(data[25]) + " " + hexByte(data[26]));
    packed.expandedSize = format::getU32(data + 27);
    packed.header.number("expandedSize", packed.expandedSize);
    packed.header.number("streamOffset", kPackedFileHeader);
    if (data[24] != 0x1A || data[25] != 0x01 || data[26] != 0x0A)
        dump.problems.push_back("the marker bytes at offset 24 are " + hexByte(data[24]) + " " + hexByte(data[25]) +
                                " " + hexByte(data[26]) + ", not 0x1A 0x01 0x0A");
    if (options.expand) expand(dump, packed, data, size, options);
}

}  // namespace

Dump readFile(const std::string& fileName, const uint8_t* data, std::size_t size, const Options& options) {
    Dump dump;
    dump.fileName = fileName;
    dump.fileSize = size;
    if (format::hasModuleSignature(data, size)) {
        if (size >= format::kModuleHeaderSize && isPackedModule(data, size)) {
            dump.kind = "packed module";
            readPackedModule(dump, data, size, options);
            return dump;
        }
        if (size < format::kModuleHeaderSize)
            throw DumpExit{2, "the file is too short for a module header (" + std::to_string(size) + " bytes)"};
        dump.kind = "module";
        dump.module = readModule(data, size, dump.problems);
        return dump;
    }
    if (size >= 12 && std::memcmp(data, packr::kPackedFileSignature, 12) == 0) {
        dump.kind = "packed file";
        readPackedFile(dump, data, size, options);
        return dump;
    }
    throw DumpExit{2, "not a module file or a packed file"};
}

}  // namespace inspect

// The loadable module file layout, shared by the linker (which writes it) and
// the packer (which recognises a module by its signature and marks a packed
// one in formatVersion). All numbers are little-endian.
//
// A module file is, with no gaps: the header area (fixed header, variable
// header, version record, optional copyright record, extended header), the
// code image, the data image, then the relocation, import, export and
// auto-load tables, custom data, debug records and the optional message,
// help, shared module and XDC blocks.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace format {

// The fixed header starts with these 24 bytes: 23 characters and 0x1A.
inline constexpr char kSignatureText[] = "Halvern Loadable Module";
inline constexpr std::size_t kSignatureLength = 24;
inline constexpr uint8_t kSignatureEnd = 0x1A;

inline constexpr std::size_t kFormatVersionOffset = 24;
inline constexpr uint32_t kFormatVersion = 4;
inline constexpr uint32_t kPackedFormatVersion = 0x84;  // set by the packer

inline constexpr std::size_t kModuleHeaderSize = 130;
inline constexpr std::size_t kModuleNameFieldSize = 14;
inline constexpr std::size_t kModuleNameMax = 12;
inline constexpr std::size_t kVersionRecordSize = 32;
inline constexpr std::size_t kExtendedHeaderSize = 124;

inline constexpr char kVersionStamp[] = "VeRsIoN#";      // 8 characters
inline constexpr char kCopyrightStamp[] = "CoPyRiGhT=";  // 10 characters
inline constexpr char kExtendedStamp[] = "MeSsAgEs";     // 8 characters
inline constexpr char kOldThreadName[] = " LONG";        // 5 characters, no terminator

// The header area is built in a buffer of this size (a shared module's header
// copy is read with the same size).
inline constexpr std::size_t kHeaderAreaSize = 766;

// Field offsets of the fixed header (ModuleHeader).
enum HeaderOffset : std::size_t {
    OffSignature = 0,
    OffFormatVersion = 24,
    OffModuleName = 28,
    OffCodeImageOffset = 42,
    OffCodeImageLength = 46,
    OffDataImageOffset = 50,
    OffDataImageLength = 54,
    OffUninitializedDataLength = 58,
    OffCustomDataOffset = 62,
    OffCustomDataLength = 66,
    OffAutoLoadOffset = 70,
    OffAutoLoadCount = 74,
    OffRelocationOffset = 78,
    OffRelocationCount = 82,
    OffImportOffset = 86,
    OffImportCount = 90,
    OffExportOffset = 94,
    OffExportCount = 98,
    OffDebugInfoOffset = 102,
    OffDebugRecordCount = 106,
    OffStartOffset = 110,
    OffExitOffset = 114,
    OffCheckOffset = 118,
    OffModuleType = 122,
    OffModuleFlags = 126,
    OffDescriptionLength = 130,  // first byte of the variable header
    OffDescription = 131,
};

// moduleFlags bits, one per definition file flag command.
enum ModuleFlag : uint32_t {
    FlagReentrant = 0x01,
    FlagMultiple = 0x02,
    FlagSynchronize = 0x04,
    FlagPseudoPreemption = 0x08,
    FlagOsDomain = 0x10,
};

// True when the first bytes of a file are the module signature.
bool hasModuleSignature(const uint8_t* bytes, std::size_t length);

// Little-endian helpers for building and reading the tables.
inline void putU32(uint8_t* at, uint32_t value) {
    at[0] = uint8_t(value);
    at[1] = uint8_t(value >> 8);
    at[2] = uint8_t(value >> 16);
    at[3] = uint8_t(value >> 24);
}
inline uint32_t getU32(const uint8_t* at) {
    return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}
inline void appendU32(std::vector<uint8_t>& out, uint32_t value) {
    uint8_t b[4];
    putU32(b, value);
    out.insert(out.end(), b, b + 4);
}

}  // namespace format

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

// The longest texts the header area holds (characters, without the length
// byte and the terminating zero).
inline constexpr std::size_t kDescriptionMax = 127;
inline constexpr std::size_t kScreenNameMax = 71;
inline constexpr std::size_t kThreadNameMax = 17;
inline constexpr std::size_t kCopyrightMax = 252;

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

// ---------------------------------------------------------------------------
// Records of the header area. All encoders write little-endian numbers.

// The fixed header, 130 bytes at offset 0.
struct ModuleHeader {
    uint32_t formatVersion = kFormatVersion;
    std::string moduleName;  // at most 12 characters are stored
    uint32_t codeImageOffset = 0, codeImageLength = 0;
    uint32_t dataImageOffset = 0, dataImageLength = 0;
    uint32_t uninitializedDataLength = 0;
    uint32_t customDataOffset = 0, customDataLength = 0;
    uint32_t autoLoadOffset = 0, autoLoadCount = 0;
    uint32_t relocationOffset = 0, relocationCount = 0;
    uint32_t importOffset = 0, importCount = 0;
    uint32_t exportOffset = 0, exportCount = 0;
    uint32_t debugInfoOffset = 0, debugRecordCount = 0;
    uint32_t startOffset = 0, exitOffset = 0, checkOffset = 0;
    uint32_t moduleType = 0, moduleFlags = 0;
};
// Writes the signature and every field into `out` (kModuleHeaderSize bytes).
void encodeModuleHeader(const ModuleHeader& header, uint8_t* out);
// Reads the fields back from kModuleHeaderSize bytes.
ModuleHeader decodeModuleHeader(const uint8_t* in);

// The variable header: description, stack size, reserved, " LONG", screen
// name and thread name, each text with its length byte and a zero byte.
void appendVariableHeader(std::vector<uint8_t>& out, const std::string& description, uint32_t stackSize,
                          const std::string& screenName, const std::string& threadName);

struct VersionRecord {
    uint32_t majorVersion = 0, minorVersion = 0, revision = 0;
    uint32_t year = 0, month = 0, day = 0;
};
void appendVersionRecord(std::vector<uint8_t>& out, const VersionRecord& version);
// "CoPyRiGhT=", the length byte, the text and a zero byte.
void appendCopyrightRecord(std::vector<uint8_t>& out, const std::string& text);

// The extended header, 124 bytes; its fields in file order after the stamp.
struct ExtendedHeader {
    uint32_t messageValue1 = 0, messageFileOffset = 0, messageFileLength = 0, messageValue2 = 0;
    uint32_t helpFileOffset = 0, helpFileLength = 0;
    uint32_t xdcDataOffset = 0, xdcDataLength = 0;
    uint32_t sharedCodeOffset = 0, sharedCodeLength = 0;
    uint32_t sharedDataOffset = 0, sharedDataLength = 0;
    uint32_t sharedRelocationOffset = 0, sharedRelocationCount = 0;
    uint32_t sharedImportOffset = 0, sharedImportCount = 0;
    uint32_t sharedExportOffset = 0, sharedExportCount = 0;
    uint32_t sharedDebugInfoOffset = 0, sharedDebugRecordCount = 0;
    uint32_t sharedStartOffset = 0, sharedExitOffset = 0;
};
// Offsets of the extended header's fields from its start.
enum ExtendedOffset : std::size_t {
    ExtMessageValue1 = 8,
    ExtMessageFileOffset = 12,
    ExtMessageFileLength = 16,
    ExtMessageValue2 = 20,
    ExtHelpFileOffset = 24,
    ExtHelpFileLength = 28,
    ExtXdcDataOffset = 32,
    ExtXdcDataLength = 36,
    ExtSharedCodeOffset = 40,
    ExtSharedCodeLength = 44,
    ExtSharedDataOffset = 48,
    ExtSharedDataLength = 52,
    ExtSharedRelocationOffset = 56,
    ExtSharedRelocationCount = 60,
    ExtSharedImportOffset = 64,
    ExtSharedImportCount = 68,
    ExtSharedExportOffset = 72,
    ExtSharedExportCount = 76,
    ExtSharedDebugInfoOffset = 80,
    ExtSharedDebugRecordCount = 84,
    ExtSharedStartOffset = 88,
    ExtSharedExitOffset = 92,
    ExtReserved = 96,  // seven u32, always 0
};
void encodeExtendedHeader(const ExtendedHeader& header, uint8_t* out);
ExtendedHeader decodeExtendedHeader(const uint8_t* in);

// Size of the header area for texts of these lengths (copyright < 0: none).
std::size_t headerAreaSize(std::size_t descriptionLength, std::size_t screenNameLength, std::size_t threadNameLength,
                           long copyrightLength);

// ---------------------------------------------------------------------------
// Table entries.

// Relocation entry: bit 31 target in the code image, bit 30 field in the
// code image, bits 29-0 the field's image offset.
uint32_t relocationEntry(bool targetInCode, bool fieldInCode, uint32_t offset);
// Import fix-up: bit 31 segment-relative, bit 30 field in code, bits 29-0 offset.
uint32_t importFixupEntry(bool segmentRelative, bool fieldInCode, uint32_t offset);
// Export value: bit 31 symbol in the code image, bits 30-0 its image offset.
uint32_t exportEntryValue(bool inCode, uint32_t offset);
// A length-prefixed name (at most 255 characters are written).
void appendName(std::vector<uint8_t>& out, const std::string& name);
// Import entry: the name, the fix-up count and one u32 per fix-up.
void appendImportEntry(std::vector<uint8_t>& out, const std::string& name, const std::vector<uint32_t>& fixups);
void appendExportEntry(std::vector<uint8_t>& out, const std::string& name, uint32_t value);
// Debug record: kind (0 data, 1 code, 3 absolute), offset, name.
void appendDebugRecord(std::vector<uint8_t>& out, uint8_t kind, uint32_t offset, const std::string& name);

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

// Encoding and decoding the records of a module file: the fixed header, the
// variable header, version, copyright and extended header records, and the
// entries of the relocation, import, export and debug tables.
#include "format/module_format.h"

#include <algorithm>
#include <cstring>

namespace format {

namespace {

// The text goes out as length byte, characters and zero byte, n + 2 bytes in all, which
// headerAreaSize counts on. Text past the limit is dropped without notice. The limit must stay at
// or below 255, or the length byte would wrap; the largest one passed here is 252.
void appendText(std::vector<uint8_t>& out, const std::string& text, std::size_t limit) {
    std::size_t n = std::min(text.size(), limit);
    out.push_back(uint8_t(n));
    out.insert(out.end(), text.begin(), text.begin() + long(n));
    out.push_back(0);
}

}  // namespace

bool hasModuleSignature(const uint8_t* bytes, std::size_t length) {
    // The length test comes first so that a shorter buffer is never read. The last signature byte
    // is 0x1A where the C string has its terminator, so it is compared on its own.
    return length >= kSignatureLength && std::memcmp(bytes, kSignatureText, kSignatureLength - 1) == 0 &&
           bytes[kSignatureLength - 1] == kSignatureEnd;
}

void encodeModuleHeader(const ModuleHeader& h, uint8_t* out) {
    // Clearing first gives the unused tail of the name field its zeros; a 12-character name still
    // leaves one zero byte in the 14-byte field.
    std::memset(out, 0, kModuleHeaderSize);
    std::memcpy(out, kSignatureText, kSignatureLength - 1);
    out[kSignatureLength - 1] = kSignatureEnd;
    putU32(out + OffFormatVersion, h.formatVersion);
    std::size_t n = std::min(h.moduleName.size(), kModuleNameMax);
    out[OffModuleName] = uint8_t(n);
    std::memcpy(out + OffModuleName + 1, h.moduleName.data(), n);
    // The order here is the file layout: it must follow HeaderOffset from OffCodeImageOffset on,
    // and match the list in decodeModuleHeader. The 22 values fill bytes 42 to 129, so the last,
    // moduleFlags, lands at 42 + 4 * 21 = 126.
    const uint32_t fields[] = {
        h.codeImageOffset,  h.codeImageLength,  h.dataImageOffset, h.dataImageLength, h.uninitializedDataLength,
        h.customDataOffset, h.customDataLength, h.autoLoadOffset,  h.autoLoadCount,   h.relocationOffset,
        h.relocationCount,  h.importOffset,     h.importCount,     h.exportOffset,    h.exportCount,
        h.debugInfoOffset,  h.debugRecordCount, h.startOffset,     h.exitOffset,      h.checkOffset,
        h.moduleType,       h.moduleFlags};
    for (std::size_t i = 0; i < std::size(fields); ++i) putU32(out + OffCodeImageOffset + 4 * i, fields[i]);
}

// The signature is not examined here; hasModuleSignature does that. formatVersion is returned as
// stored, so a packed module shows kPackedFormatVersion.
ModuleHeader decodeModuleHeader(const uint8_t* in) {
    ModuleHeader h;
    h.formatVersion = getU32(in + OffFormatVersion);
    // The clamp keeps a bad length byte from pulling in the fields after the name: at most 13
    // characters are taken, the whole field less its length byte.
    std::size_t n = std::min<std::size_t>(in[OffModuleName], kModuleNameFieldSize - 1);
    h.moduleName.assign(reinterpret_cast<const char*>(in + OffModuleName + 1), n);
    uint32_t* fields[] = {
        &h.codeImageOffset,  &h.codeImageLength,  &h.dataImageOffset, &h.dataImageLength, &h.uninitializedDataLength,
        &h.customDataOffset, &h.customDataLength, &h.autoLoadOffset,  &h.autoLoadCount,   &h.relocationOffset,
        &h.relocationCount,  &h.importOffset,     &h.importCount,     &h.exportOffset,    &h.exportCount,
        &h.debugInfoOffset,  &h.debugRecordCount, &h.startOffset,     &h.exitOffset,      &h.checkOffset,
        &h.moduleType,       &h.moduleFlags};
    for (std::size_t i = 0; i < std::size(fields); ++i) *fields[i] = getU32(in + OffCodeImageOffset + 4 * i);
    return h;
}

void appendVariableHeader(std::vector<uint8_t>& out, const std::string& description, uint32_t stackSize,
                          const std::string& screenName, const std::string& threadName) {
    appendText(out, description, kDescriptionMax);
    appendU32(out, stackSize);
    appendU32(out, 0);
    // Five bytes leave out the string's terminator; this field has neither length byte nor zero
    // byte.
    out.insert(out.end(), kOldThreadName, kOldThreadName + 5);
    appendText(out, screenName, kScreenNameMax);
    appendText(out, threadName, kThreadNameMax);
}

void appendVersionRecord(std::vector<uint8_t>& out, const VersionRecord& v) {
    // The 8 stamp bytes and six u32 values make up the 32 bytes of kVersionRecordSize.
    out.insert(out.end(), kVersionStamp, kVersionStamp + 8);
    for (uint32_t value : {v.majorVersion, v.minorVersion, v.revision, v.year, v.month, v.day}) appendU32(out, value);
}

void appendCopyrightRecord(std::vector<uint8_t>& out, const std::string& text) {
    out.insert(out.end(), kCopyrightStamp, kCopyrightStamp + 10);
    appendText(out, text, kCopyrightMax);
}

void encodeExtendedHeader(const ExtendedHeader& e, uint8_t* out) {
    std::memset(out, 0, kExtendedHeaderSize);
    std::memcpy(out, kExtendedStamp, 8);
    // File order again, to be kept equal to the list in decodeExtendedHeader; messageValue2 comes
    // after the message file's length, not next to messageValue1. The 22 values end at 8 + 88 =
    // 96, and the reserved bytes from there on keep the zeros of the memset.
    const uint32_t fields[] = {
        e.messageValue1,          e.messageFileOffset,     e.messageFileLength,     e.messageValue2,
        e.helpFileOffset,         e.helpFileLength,        e.xdcDataOffset,         e.xdcDataLength,
        e.sharedCodeOffset,       e.sharedCodeLength,      e.sharedDataOffset,      e.sharedDataLength,
        e.sharedRelocationOffset, e.sharedRelocationCount, e.sharedImportOffset,    e.sharedImportCount,
        e.sharedExportOffset,     e.sharedExportCount,     e.sharedDebugInfoOffset, e.sharedDebugRecordCount,
        e.sharedStartOffset,      e.sharedExitOffset};
    for (std::size_t i = 0; i < std::size(fields); ++i) putU32(out + ExtMessageValue1 + 4 * i, fields[i]);
}

ExtendedHeader decodeExtendedHeader(const uint8_t* in) {
    ExtendedHeader e;
    uint32_t* fields[] = {
        &e.messageValue1,          &e.messageFileOffset,     &e.messageFileLength,     &e.messageValue2,
        &e.helpFileOffset,         &e.helpFileLength,        &e.xdcDataOffset,         &e.xdcDataLength,
        &e.sharedCodeOffset,       &e.sharedCodeLength,      &e.sharedDataOffset,      &e.sharedDataLength,
        &e.sharedRelocationOffset, &e.sharedRelocationCount, &e.sharedImportOffset,    &e.sharedImportCount,
        &e.sharedExportOffset,     &e.sharedExportCount,     &e.sharedDebugInfoOffset, &e.sharedDebugRecordCount,
        &e.sharedStartOffset,      &e.sharedExitOffset};
    for (std::size_t i = 0; i < std::size(fields); ++i) *fields[i] = getU32(in + ExtMessageValue1 + 4 * i);
    return e;
}

std::size_t headerAreaSize(std::size_t descriptionLength, std::size_t screenNameLength, std::size_t threadNameLength,
                           long copyrightLength) {
    std::size_t size = kModuleHeaderSize + (descriptionLength + 2) + 4 + 4 + 5 + (screenNameLength + 2) +
                       (threadNameLength + 2) + kVersionRecordSize + kExtendedHeaderSize;
    // Length 0 still means a record, of 12 bytes; only a negative length leaves it out.
    if (copyrightLength >= 0) size += 10 + 1 + std::size_t(copyrightLength) + 1;
    return size;
}

// The mask keeps a large offset from spilling into the flag bits, but drops its top two bits
// silently. A field at 0x1234 in the data image holding a code address gives 0x80001234.
uint32_t relocationEntry(bool targetInCode, bool fieldInCode, uint32_t offset) {
    return (targetInCode ? 0x80000000u : 0) | (fieldInCode ? 0x40000000u : 0) | (offset & 0x3FFFFFFFu);
}

uint32_t importFixupEntry(bool segmentRelative, bool fieldInCode, uint32_t offset) {
    return (segmentRelative ? 0x80000000u : 0) | (fieldInCode ? 0x40000000u : 0) | (offset & 0x3FFFFFFFu);
}

// With a single flag the offset keeps 31 bits, one more than in the other entries: code offset
// 0x20 gives 0x80000020.
uint32_t exportEntryValue(bool inCode, uint32_t offset) { return (inCode ? 0x80000000u : 0) | (offset & 0x7FFFFFFFu); }

// Unlike appendText, no zero byte follows: "AB" becomes 02 41 42.
void appendName(std::vector<uint8_t>& out, const std::string& name) {
    std::size_t n = std::min<std::size_t>(name.size(), 255);
    out.push_back(uint8_t(n));
    out.insert(out.end(), name.begin(), name.begin() + long(n));
}

// Entries vary in size, so a reader has to step through them in turn: a 5-character name with two
// fix-ups takes 1 + 5 + 4 + 8 = 18 bytes.
void appendImportEntry(std::vector<uint8_t>& out, const std::string& name, const std::vector<uint32_t>& fixups) {
    appendName(out, name);
    appendU32(out, uint32_t(fixups.size()));
    for (uint32_t fixup : fixups) appendU32(out, fixup);
}

void appendExportEntry(std::vector<uint8_t>& out, const std::string& name, uint32_t value) {
    appendName(out, name);
    appendU32(out, value);
}

// Here the name comes last, after the fixed 5 bytes of kind and offset, whereas import and export
// entries begin with it.
void appendDebugRecord(std::vector<uint8_t>& out, uint8_t kind, uint32_t offset, const std::string& name) {
    out.push_back(kind);
    appendU32(out, offset);
    appendName(out, name);
}

}  // namespace format

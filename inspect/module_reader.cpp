// Reads a module file into a ModuleDump and checks it: the header area record
// by record, the layout (every area where the one before it ends, the header
// area as long as codeImageOffset says), every table entry against its image,
// and the procedures against the code image. Nothing is allocated from a count
// in the file: entries are taken one by one while the file holds them.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "format/message_file.h"
#include "format/module_bits.h"
#include "format/module_format.h"
#include "inspect/dump.h"

namespace inspect {

namespace {

using dos::formatText;

using ull = unsigned long long;

// A name from the file as a problem line shows it: bytes outside printable
// ASCII as \xNN, so one problem stays one line.
struct ShownForms {
    // A row has room for the four characters of the longest form and no terminating zero, so it
    // must be read together with its length and not as a C string. 'A' is stored as "A" with
    // length 1, byte 0x1A as "\x1A" with length 4.
    char text[256][4] = {};
    uint8_t length[256] = {};
    constexpr ShownForms() {
        constexpr char kHexDigits[] = "0123456789ABCDEF";
        for (int c = 0; c < 256; ++c) {
            // The backslash is printable and stands for itself, so a shown \x1A may be one byte or
            // those four characters; the form is for reading, not for turning back into the name.
            if (c >= 0x20 && c < 0x7F) {
                text[c][0] = char(c);
                length[c] = 1;
            } else {
                text[c][0] = '\\';
                text[c][1] = 'x';
                text[c][2] = kHexDigits[c >> 4];
                text[c][3] = kHexDigits[c & 15];
                length[c] = 4;
            }
        }
    }
};
// Being constexpr, the table is worked out when the program is compiled and costs nothing at
// start.
constexpr ShownForms kShown;

// Starts with the worst case of four characters for each byte, copies four characters every time
// and moves on only by the form's length. The next form overwrites the surplus and the resize cuts
// off the last of it. "A\n" starts with 8 characters and ends as the 5 of "A\x0A".
std::string shown(const std::string& name) {
    std::string out(4 * name.size(), '\0');
    char* at = out.data();
    for (char ch : name) {
        unsigned char c = static_cast<unsigned char>(ch);
        const char* form = kShown.text[c];
        at[0] = form[0], at[1] = form[1], at[2] = form[2], at[3] = form[3];
        at += kShown.length[c];
    }
    out.resize(std::size_t(at - out.data()));
    return out;
}

const char* imageName(bool code) { return code ? "code" : "data"; }

// Bounds-checked reads over the file image.
struct Bytes {
    const uint8_t* data;
    uint64_t size;
    // Written with a subtraction so that at + count cannot wrap around. With size 100, four bytes
    // at 96 fit and four at 97 do not; at 101 the first test already fails, so size - at is never
    // taken below zero.
    bool has(uint64_t at, uint64_t count) const { return at <= size && count <= size - at; }
    // Neither this nor text checks its range; a successful has (or need, for the header area) must
    // come first.
    uint32_t u32(uint64_t at) const { return format::getU32(data + at); }
    std::string text(uint64_t at, uint64_t count) const {
        return std::string(reinterpret_cast<const char*>(data + at), count);
    }
};

// Holds the state that the reading steps share: `at` and headerCut carry the header area from one
// record to the next, `end` and endName carry the layout from one area to the next. The steps
// therefore work only in the order in which readModule calls them. Problems and results go
// straight into the caller's objects, which must outlive the reader.
struct Reader {
    // The fixed header is decoded at once and without a size check, so data must hold at least
    // kModuleHeaderSize bytes.
    Reader(const uint8_t* data, std::size_t size, std::vector<std::string>& problemList, ModuleDump& out)
        : file{data, size}, problems(problemList), dump(out), h(format::decodeModuleHeader(data)) {}

    Bytes file;
    std::vector<std::string>& problems;
    ModuleDump& dump;
    format::ModuleHeader h;
    // Holds values from the file only once haveExtended is true; a header area that is cut short
    // leaves it unfilled.
    format::ExtendedHeader ext;
    bool haveExtended = false;

    void problem(const std::string& text) { problems.push_back(text); }

    // --- Header area ----------------------------------------------------------

    void readFixedHeader() {
        Section& s = dump.fixedHeader;
        // The last byte of the signature is added as a constant and not read. This agrees with the
        // file because readFile and expand both test the signature before they call readModule.
        std::string signature = file.text(0, format::kSignatureLength - 1);
        s.text("signature", signature + "\x1A");
        s.number("formatVersion", h.formatVersion);
        if (h.formatVersion != format::kFormatVersion)
            problem(formatText("formatVersion is %u, not 4", h.formatVersion));
        uint8_t nameLength = file.data[format::OffModuleName];
        // Only the text is cut to the field. The check below uses the length byte as stored, so
        // the problem line shows the number that is really in the file.
        std::size_t stored = std::min<std::size_t>(nameLength, format::kModuleNameFieldSize - 1);
        s.text("moduleName", file.text(format::OffModuleName + 1, stored));
        if (nameLength > format::kModuleNameMax)
            problem(formatText("moduleName length %u is more than 12", nameLength));
        // Byte 0 of the field is the length, so the padding starts at 1 + stored: after a
        // 5-character name the check begins at byte 6. The first byte that is not zero ends it,
        // which gives one problem for the whole field.
        for (std::size_t i = 1 + stored; i < format::kModuleNameFieldSize; ++i)
            if (file.data[format::OffModuleName + i] != 0) {
                problem("moduleName has bytes other than zero after the name");
                break;
            }
        // The names become keys of the JSON report, which writes keys without escaping, and the
        // order here is the order in the report.
        const std::pair<const char*, uint32_t> fields[] = {{"codeImageOffset", h.codeImageOffset},
                                                           {"codeImageLength", h.codeImageLength},
                                                           {"dataImageOffset", h.dataImageOffset},
                                                           {"dataImageLength", h.dataImageLength},
                                                           {"uninitializedDataLength", h.uninitializedDataLength},
                                                           {"customDataOffset", h.customDataOffset},
                                                           {"customDataLength", h.customDataLength},
                                                           {"autoLoadOffset", h.autoLoadOffset},
                                                           {"autoLoadCount", h.autoLoadCount},
                                                           {"relocationOffset", h.relocationOffset},
                                                           {"relocationCount", h.relocationCount},
                                                           {"importOffset", h.importOffset},
                                                           {"importCount", h.importCount},
                                                           {"exportOffset", h.exportOffset},
                                                           {"exportCount", h.exportCount},
                                                           {"debugInfoOffset", h.debugInfoOffset},
                                                           {"debugRecordCount", h.debugRecordCount},
                                                           {"startOffset", h.startOffset},
                                                           {"exitOffset", h.exitOffset},
                                                           {"checkOffset", h.checkOffset},
                                                           {"moduleType", h.moduleType}};
        for (const auto& [name, value] : fields) s.number(name, value);
        s.hex("moduleFlags", h.moduleFlags);
        if (h.uninitializedDataLength != 0)
            problem(formatText("uninitializedDataLength is %u, not 0", h.uninitializedDataLength));
        // Bits 0 to 4 are the known ones. Flags of 0x25 are reported as unknown bits 0x20.
        if (h.moduleFlags & ~0x1Fu) problem(formatText("moduleFlags has unknown bits 0x%08X", h.moduleFlags & ~0x1Fu));
    }

    // Cursor over the header area after the fixed header. A read past the end
    // of the file ends the header area's reading with one problem.
    uint64_t at = format::kModuleHeaderSize;
    bool headerCut = false;

    // Only tests and does not move the cursor. It has to stand before every read at `at`, because
    // the reads themselves are unchecked, and a caller that gets false must stop: the cursor then
    // no longer points at a whole field.
    bool need(uint64_t count, const char* what) {
        if (headerCut) return false;
        if (file.has(at, count)) return true;
        problem(formatText("the header area runs past the end of the file at offset %llu (%s)", ull(at), what));
        headerCut = true;
        return false;
    }
    // The caller must have asked need for these four bytes.
    uint32_t u32() {
        uint32_t value = file.u32(at);
        at += 4;
        return value;
    }
    // A length byte (limit `max`), the text and its zero byte.
    bool lengthText(Section& s, const char* name, const char* lengthName, unsigned max) {
        if (!need(1, lengthName)) return false;
        unsigned n = file.data[at++];
        // A length over the limit is reported but still followed, since the next field begins
        // after the text as it is stored. Cutting it to max would put every later field in the
        // wrong place.
        if (n > max) problem(formatText("%s %u is more than %u", lengthName, n, max));
        // Asks for the text and its zero byte together. With a length byte of 5 that is 6 bytes,
        // and the cursor moves 7 in all.
        if (!need(n + 1, name)) return false;
        s.text(name, file.text(at, n));
        at += n;
        // A wrong byte here is reported and then skipped like the zero it stands for, so that the
        // reading stays in step.
        if (file.data[at] != 0) problem(formatText("%s is not followed by a zero byte (offset %llu)", name, ull(at)));
        at++;
        return true;
    }

    void readVariableHeader() {
        // The section is created before its first field is read, so when the file ends inside it
        // the report still shows the fields that came before.
        Section& s = dump.variableHeader.emplace(Section{"variableHeader", {}});
        if (!lengthText(s, "description", "descriptionLength", format::kDescriptionMax)) return;
        // One test covers both 4-byte fields, stackSize and the reserved one after it.
        if (!need(8, "stackSize")) return;
        s.number("stackSize", u32());
        uint32_t reserved = u32();
        s.number("reserved", reserved);
        if (reserved != 0) problem(formatText("the reserved field after stackSize is %u, not 0", reserved));
        // Unlike its neighbours this field has no length byte and no zero byte behind it; it is
        // always five bytes.
        if (!need(5, "oldThreadName")) return;
        std::string old = file.text(at, 5);
        at += 5;
        s.text("oldThreadName", old);
        if (old != format::kOldThreadName) problem("oldThreadName is not \" LONG\"");
        if (!lengthText(s, "screenName", "screenNameLength", format::kScreenNameMax)) return;
        // The result can be dropped because nothing follows in this record, and headerCut stops
        // the later ones.
        lengthText(s, "threadName", "threadNameLength", format::kThreadNameMax);
    }

    void readVersionRecord() {
        // The one test covers all reads below: 8 bytes of stamp and six 4-byte numbers, 32 bytes
        // together.
        if (!need(format::kVersionRecordSize, "version record")) return;
        Section& s = dump.version.emplace(Section{"version", {}});
        std::string stamp = file.text(at, 8);
        at += 8;
        // A wrong stamp is only reported. The numbers are still read, because the record has a
        // fixed size and the next one is found by stepping over it.
        if (stamp != format::kVersionStamp)
            problem(formatText("the version record at offset %llu does not start with \"VeRsIoN#\"", ull(at - 8)));
        // Each declarator is complete before the next one starts, so the calls take the numbers in
        // the order of the file. As arguments of a single call they would have no fixed order.
        uint32_t major = u32(), minor = u32(), revision = u32(), year = u32(), month = u32(), day = u32();
        s.number("majorVersion", major);
        s.number("minorVersion", minor);
        s.number("revision", revision);
        s.number("year", year);
        s.number("month", month);
        s.number("day", day);
        if (minor > 99) problem(formatText("minorVersion %u is more than 99", minor));
        if (revision > 26) problem(formatText("revision %u is more than 26", revision));
        if (month < 1 || month > 12) problem(formatText("month %u is not 1 to 12", month));
        if (day < 1 || day > 31) problem(formatText("day %u is not 1 to 31", day));
        // The linker's form: major.minor (two digits), the revision letter
        // or a blank, then the date as month\day\year modulo 100.
        char letter = revision == 0 ? ' ' : revision <= 26 ? char(64 + revision) : '?';
        // Version 1, 2 with revision 3 begins as "1.02C", since 64 + 3 is the code of 'C'. Numbers
        // out of range have been reported above and are printed as they are, except that a
        // revision over 26 shows as '?'.
        dump.versionShown = formatText("%u.%02u%c  (%02u\\%02u\\%02u)", major, minor, letter, month, day, year % 100);
    }

    void readCopyrightAndExtended() {
        // Needed because the look ahead below uses file.has, which knows nothing of headerCut.
        if (headerCut) return;
        if (file.has(at, 10) && file.text(at, 10) == format::kCopyrightStamp) {
            at += 10;
            Section& s = dump.copyright.emplace(Section{"copyright", {}});
            if (!lengthText(s, "copyright", "copyrightLength", format::kCopyrightMax)) return;
        }
        if (!need(format::kExtendedHeaderSize, "extended header")) return;
        if (file.text(at, 8) != format::kExtendedStamp)
            problem(formatText("the extended header at offset %llu does not start with \"MeSsAgEs\"", ull(at)));
        // Decoded even when the stamp is wrong, so that the blocks it names are still shown and
        // checked. Setting haveExtended is what lets the later steps use ext.
        ext = format::decodeExtendedHeader(file.data + at);
        haveExtended = true;
        // Seven reserved numbers of 4 bytes each are looked at, and the first that is not zero is
        // reported for all of them. The cursor must still be at the start of the header here, so
        // it is moved only afterwards.
        for (int i = 0; i < 7; ++i)
            if (file.u32(at + format::ExtReserved + 4 * i) != 0) {
                problem(formatText("the extended header's reserved field at offset %llu is not 0",
                                   ull(at + format::ExtReserved + 4 * i)));
                break;
            }
        at += format::kExtendedHeaderSize;
        Section& s = dump.extendedHeader.emplace(Section{"extendedHeader", {}});
        s.hex("messageValue1", ext.messageValue1);
        s.number("messageFileOffset", ext.messageFileOffset);
        s.number("messageFileLength", ext.messageFileLength);
        s.hex("messageValue2", ext.messageValue2);
        const std::pair<const char*, uint32_t> fields[] = {{"helpFileOffset", ext.helpFileOffset},
                                                           {"helpFileLength", ext.helpFileLength},
                                                           {"xdcDataOffset", ext.xdcDataOffset},
                                                           {"xdcDataLength", ext.xdcDataLength},
                                                           {"sharedCodeOffset", ext.sharedCodeOffset},
                                                           {"sharedCodeLength", ext.sharedCodeLength},
                                                           {"sharedDataOffset", ext.sharedDataOffset},
                                                           {"sharedDataLength", ext.sharedDataLength},
                                                           {"sharedRelocationOffset", ext.sharedRelocationOffset},
                                                           {"sharedRelocationCount", ext.sharedRelocationCount},
                                                           {"sharedImportOffset", ext.sharedImportOffset},
                                                           {"sharedImportCount", ext.sharedImportCount},
                                                           {"sharedExportOffset", ext.sharedExportOffset},
                                                           {"sharedExportCount", ext.sharedExportCount},
                                                           {"sharedDebugInfoOffset", ext.sharedDebugInfoOffset},
                                                           {"sharedDebugRecordCount", ext.sharedDebugRecordCount},
                                                           {"sharedStartOffset", ext.sharedStartOffset},
                                                           {"sharedExitOffset", ext.sharedExitOffset}};
        for (const auto& [name, value] : fields) s.number(name, value);
    }

    void readHeaderArea() {
        readFixedHeader();
        readVariableHeader();
        readVersionRecord();
        readCopyrightAndExtended();
        // After a cut the cursor is not the end of the area, and comparing it would add a second
        // problem with the same cause.
        if (!headerCut && at != h.codeImageOffset)
            problem(formatText("the header area ends at %llu but codeImageOffset is %u", ull(at), h.codeImageOffset));
    }

    // --- Tables -----------------------------------------------------------------

    // Where an area ends, when it is known (a table the file ends inside has
    // no known end, and the next area is then not compared with it).
    std::optional<uint64_t> end;
    // Names the area that `end` belongs to, for the problem lines, so the two must change
    // together.
    const char* endName = "";

    // Compares where an area starts with where the one before it ended, then takes over the new
    // area's name. The caller must set `end` for that area next, or the old end would go under the
    // new name. If relocations end at 496 and importOffset is 500, the line names importOffset,
    // the relocation table and 496; the imports are still read from 500.
    void follows(const char* field, uint64_t offset, const char* areaName) {
        if (end && offset != *end)
            problem(formatText("%s %llu is not where the %s ends (%llu)", field, ull(offset), endName, ull(*end)));
        endName = areaName;
    }
    void fits(const char* what, uint64_t offset, uint64_t length) {
        if (!file.has(offset, length))
            problem(formatText("the %s (offset %llu, length %llu) runs past the end of the file (%llu bytes)", what,
                               ull(offset), ull(length), ull(file.size)));
    }

    // A field of 4 bytes at `offset` must lie inside its image.
    bool fieldFits(uint32_t offset, bool inCode, uint32_t codeLength, uint32_t dataLength) {
        // The sum is made in 64 bits, as an offset of 0xFFFFFFFE plus 4 would wrap to 2 in 32 bits
        // and seem to fit. In an image of 100 bytes the last offset that fits is 96.
        uint64_t length = inCode ? codeLength : dataLength;
        return uint64_t(offset) + 4 <= length;
    }

    void readRelocations(Table<RelocationDump>& table, uint32_t offset, uint32_t count, uint32_t codeLength,
                         uint32_t dataLength, const std::string& prefix, bool keep) {
        // The table gets the offset and count that the header states, even when fewer entries can
        // be read. With keep false the entries are checked but not stored, as readShared wants it.
        table.offset = offset;
        table.count = count;
        // Counts the whole entries between the offset and the end of the file. In a file of 1000
        // bytes a table at 990 has room for 2, so a count of 5 is reported and two entries are
        // still checked. An offset past the end gives 0 instead of a wrapped difference.
        uint64_t room = file.size >= offset ? (file.size - offset) / 4 : 0;
        uint64_t held = std::min<uint64_t>(count, room);
        if (held < count)
            problem(
                formatText("the %srelocation table (%u entries at offset %u) runs past the end of the file; %llu "
                           "entries are in it",
                           prefix.c_str(), count, offset, ull(held)));
        for (uint64_t i = 0; i < held; ++i) {
            uint32_t raw = file.u32(offset + 4 * i);
            format::RelocationBits bits = format::decodeRelocationEntry(raw);
            RelocationDump r{raw, bits.targetInCode, bits.fieldInCode, bits.offset};
            if (!fieldFits(r.offset, r.fieldInCode, codeLength, dataLength))
                problem(
                    formatText("%srelocation entry %llu: the field at offset %u does not fit in the %s image "
                               "(length %u)",
                               prefix.c_str(), ull(i), r.offset, imageName(r.fieldInCode),
                               r.fieldInCode ? codeLength : dataLength));
            if (keep) table.entries.push_back(r);
        }
    }

    // A length-prefixed name at `cursor`; false when the file ends inside it.
    bool name(uint64_t& cursor, std::string& out) {
        // The length byte has to be inside the file before it can be used as a length in the
        // second test. On failure neither cursor nor out is changed.
        if (!file.has(cursor, 1) || !file.has(cursor + 1, file.data[cursor])) return false;
        out = file.text(cursor + 1, file.data[cursor]);
        cursor += 1 + file.data[cursor];
        return true;
    }
    // Entries are counted from 0 in the problem lines, so a table that ends in its first entry is
    // cut "in entry 0".
    void cut(const char* table, const std::string& prefix, uint64_t entry, uint32_t count) {
        problem(formatText("the %s%s runs past the end of the file in entry %llu of %u", prefix.c_str(), table,
                           ull(entry), count));
    }

    // Returns the end of the table, or nothing when the file ends inside it.
    std::optional<uint64_t> readImports(Table<ImportDump>& table, uint32_t offset, uint32_t count, uint32_t codeLength,
                                        uint32_t dataLength, const std::string& prefix, bool keep) {
        table.offset = offset;
        table.count = count;
        // The cursor has 64 bits because an offset plus names and fixups can go beyond what 32
        // bits hold.
        uint64_t cursor = offset;
        for (uint64_t i = 0; i < count; ++i) {
            ImportDump entry;
            // The comma reports the cut and then returns no end, so the area after this table is
            // not compared with a place nobody knows.
            if (!name(cursor, entry.name) || !file.has(cursor, 4))
                return cut("import table", prefix, i, count), std::nullopt;
            entry.fixupCount = file.u32(cursor);
            cursor += 4;
            if (entry.name.empty())
                problem(formatText("%simport entry %llu has an empty name", prefix.c_str(), ull(i)));
            // The cursor is inside the file after the test above, so the subtraction cannot wrap,
            // and the count is widened before it is multiplied. With 22 bytes left, a fixupCount
            // of 10 is not whole and 5 fixups are held; those are checked before the table is
            // reported as cut.
            bool whole = file.size - cursor >= 4 * uint64_t(entry.fixupCount);
            uint64_t held = whole ? entry.fixupCount : (file.size - cursor) / 4;
            // From here to the end of the loop body this string hides the method of the same name,
            // so the method can be called only above this line.
            std::string name;  // as problem lines show it, made once per entry
            for (uint64_t k = 0; k < held; ++k) {
                uint32_t raw = file.u32(cursor + 4 * k);
                format::ImportFixupBits bits = format::decodeImportFixupEntry(raw);
                FixupDump f{raw, bits.segmentRelative, bits.fieldInCode, bits.offset};
                if (!fieldFits(f.offset, f.fieldInCode, codeLength, dataLength)) {
                    if (name.empty()) name = shown(entry.name);
                    problem(
                        formatText("%simport %s fixup %llu: the field at offset %u does not fit in the %s image "
                                   "(length %u)",
                                   prefix.c_str(), name.c_str(), ull(k), f.offset, imageName(f.fieldInCode),
                                   f.fieldInCode ? codeLength : dataLength));
                }
                if (keep) entry.fixups.push_back(f);
            }
            if (entry.fixupCount == 0)
                problem(formatText("%simport %s has no fixups", prefix.c_str(), shown(entry.name).c_str()));
            // The entry is stored before the cut is handled, so the fixups that the file does hold
            // stay in the report. It has been moved from after this line and must not be read
            // again.
            if (keep) table.entries.push_back(std::move(entry));
            if (!whole) return cut("import table", prefix, i, count), std::nullopt;
            cursor += 4 * uint64_t(held);
        }
        return cursor;
    }

    // Works like readImports, but an entry is just a name and one 4-byte value, so it is either
    // complete or cut and is never kept in part.
    std::optional<uint64_t> readExports(Table<ExportDump>& table, uint32_t offset, uint32_t count, uint32_t codeLength,
                                        uint32_t dataLength, const std::string& prefix, bool keep) {
        table.offset = offset;
        table.count = count;
        uint64_t cursor = offset;
        for (uint64_t i = 0; i < count; ++i) {
            ExportDump e;
            if (!name(cursor, e.name) || !file.has(cursor, 4))
                return cut("export table", prefix, i, count), std::nullopt;
            e.raw = file.u32(cursor);
            cursor += 4;
            format::ExportBits bits = format::decodeExportEntryValue(e.raw);
            e.inCode = bits.inCode;
            e.offset = bits.offset;
            if (e.name.empty()) problem(formatText("%sexport entry %llu has an empty name", prefix.c_str(), ull(i)));
            uint32_t length = e.inCode ? codeLength : dataLength;
            // An export is a position and not a 4-byte field, so it only has to lie inside its
            // image: with length 100, offset 99 passes and 100 is reported.
            if (e.offset >= length)
                problem(formatText("%sexport %s: offset %u is not inside the %s image (length %u)", prefix.c_str(),
                                   shown(e.name).c_str(), e.offset, imageName(e.inCode), length));
            if (keep) table.entries.push_back(std::move(e));
        }
        return cursor;
    }

    // Has no prefix and no keep flag because only the main module's table is read with it;
    // readShared has none of this kind.
    std::optional<uint64_t> readAutoLoad(Table<std::string>& table, uint32_t offset, uint32_t count) {
        table.offset = offset;
        table.count = count;
        uint64_t cursor = offset;
        for (uint64_t i = 0; i < count; ++i) {
            std::string text;
            if (!name(cursor, text)) return cut("auto-load table", "", i, count), std::nullopt;
            if (text.empty()) problem(formatText("auto-load name %llu is empty", ull(i)));
            table.entries.push_back(std::move(text));
        }
        return cursor;
    }

    std::optional<uint64_t> readDebugRecords(Table<DebugDump>& table, uint32_t offset, uint32_t count,
                                             uint32_t codeLength, uint32_t dataLength, const std::string& prefix,
                                             bool keep) {
        table.offset = offset;
        table.count = count;
        uint64_t cursor = offset;
        for (uint64_t i = 0; i < count; ++i) {
            DebugDump d;
            // The fixed part of a record is one byte of kind and four of offset; the name follows
            // it. A file that ends in either part gives the same problem.
            if (!file.has(cursor, 5)) return cut("debug record table", prefix, i, count), std::nullopt;
            d.kind = file.data[cursor];
            d.offset = file.u32(cursor + 1);
            cursor += 5;
            if (!name(cursor, d.name)) return cut("debug record table", prefix, i, count), std::nullopt;
            // Kind 0 is measured against the data image and kind 1 against the code image; kind 3
            // is absolute and belongs to neither. An offset equal to the image's length is
            // accepted here, unlike for an export: with length 100, offset 100 passes and 101 is
            // reported.
            if (d.kind != 0 && d.kind != 1 && d.kind != 3)
                problem(formatText("%sdebug record %llu (%s): kind %u is not 0, 1 or 3", prefix.c_str(), ull(i),
                                   shown(d.name).c_str(), d.kind));
            else if (d.kind != 3 && d.offset > (d.kind == 1 ? codeLength : dataLength))
                problem(formatText("%sdebug record %llu (%s): offset %u lies beyond the %s image (length %u)",
                                   prefix.c_str(), ull(i), shown(d.name).c_str(), d.offset, imageName(d.kind == 1),
                                   d.kind == 1 ? codeLength : dataLength));
            if (keep) table.entries.push_back(std::move(d));
        }
        return cursor;
    }

    // With an empty code image every offset is a problem, 0 included.
    void procedure(const char* field, uint32_t offset, uint32_t codeLength) {
        if (offset >= codeLength)
            problem(formatText("%s %u is not inside the code image (length %u)", field, offset, codeLength));
    }

    // --- The layout ---------------------------------------------------------------

    bool nothingAfterImages() const {
        // For the main tables only counts and lengths decide, so an empty table may have any
        // offset. For the extended header's blocks an offset alone is enough to count as present,
        // the same rule that block uses. haveExtended is tested first because ext is not filled
        // without it.
        bool blocks = haveExtended && (ext.messageFileOffset || ext.messageFileLength || ext.helpFileOffset ||
                                       ext.helpFileLength || ext.xdcDataOffset || ext.xdcDataLength || sharedPresent());
        return h.relocationCount == 0 && h.importCount == 0 && h.exportCount == 0 && h.autoLoadCount == 0 &&
               h.customDataLength == 0 && h.debugRecordCount == 0 && !blocks;
    }
    // Reads ext without asking haveExtended; nothingAfterImages and readBlocks, through which it
    // is reached, ask first. One field that is not zero makes the whole shared module present.
    bool sharedPresent() const {
        const uint32_t fields[] = {ext.sharedCodeOffset,   ext.sharedCodeLength,       ext.sharedDataOffset,
                                   ext.sharedDataLength,   ext.sharedRelocationOffset, ext.sharedRelocationCount,
                                   ext.sharedImportOffset, ext.sharedImportCount,      ext.sharedExportOffset,
                                   ext.sharedExportCount,  ext.sharedDebugInfoOffset,  ext.sharedDebugRecordCount,
                                   ext.sharedStartOffset,  ext.sharedExitOffset};
        for (uint32_t value : fields)
            if (value) return true;
        return false;
    }

    void readImages() {
        // Both ends are summed in 64 bits, so large values from the header are reported as they
        // are and do not wrap to a small end that seems to fit.
        uint64_t codeEnd = uint64_t(h.codeImageOffset) + h.codeImageLength;
        uint64_t dataEnd = uint64_t(h.dataImageOffset) + h.dataImageLength;
        if (h.dataImageOffset != codeEnd)
            problem(formatText("dataImageOffset %u is not codeImageOffset + codeImageLength (%llu)", h.dataImageOffset,
                               ull(codeEnd)));
        if (h.relocationOffset != dataEnd)
            problem(formatText("relocationOffset %u is not dataImageOffset + dataImageLength (%llu)",
                               h.relocationOffset, ull(dataEnd)));
        // From here on `end` is the layout's running position. relocationOffset was compared just
        // above with a line of its own, which is why readTables does not call follows for it.
        end = dataEnd;
        endName = "data image";
        // With nothing behind the images the file may be shorter than they are. If the code image
        // starts at 400, the data image ends at 1000 and the file has 900 bytes, the report gets a
        // note about 100 bytes and no problem. Only a file that ends before the code image starts
        // is an error.
        if (nothingAfterImages()) {
            // The images' zero tail is written only when a later area follows.
            if (file.size < dataEnd && file.size >= h.codeImageOffset)
                dump.notes.push_back(
                    formatText("the last %llu bytes of the images are zeros that the file does not hold",
                               ull(dataEnd - file.size)));
            else if (file.size < h.codeImageOffset)
                fits("code image", h.codeImageOffset, h.codeImageLength);
            return;
        }
        // When another area follows, both images must be in the file completely.
        fits("code image", h.codeImageOffset, h.codeImageLength);
        fits("data image", h.dataImageOffset, h.dataImageLength);
    }

    // The calls follow the order of the areas in the file, and each one leaves in `end` what the
    // next follows compares with. Moving a table here would report good files as wrong.
    void readTables() {
        uint32_t code = h.codeImageLength, data = h.dataImageLength;
        readRelocations(dump.relocations, h.relocationOffset, h.relocationCount, code, data, "", true);
        // Relocation entries have a fixed size, so the end comes from the header's count and is
        // known even when the file stops inside the table: 10 entries at 1000 end at 1040.
        end = uint64_t(h.relocationOffset) + 4 * uint64_t(h.relocationCount);
        endName = "relocation table";
        follows("importOffset", h.importOffset, "import table");
        // Entries differ in length, so only walking through them tells where the table ends. If
        // the walk was cut, `end` is empty and the next comparison is left out.
        end = readImports(dump.imports, h.importOffset, h.importCount, code, data, "", true);
        follows("exportOffset", h.exportOffset, "export table");
        end = readExports(dump.exports, h.exportOffset, h.exportCount, code, data, "", true);
        follows("autoLoadOffset", h.autoLoadOffset, "auto-load table");
        end = readAutoLoad(dump.autoLoad, h.autoLoadOffset, h.autoLoadCount);
        follows("customDataOffset", h.customDataOffset, "custom data");
        dump.customData = {"customData", h.customDataOffset, h.customDataLength};
        // Custom data of length 0 is not held against the file's size, though its offset was still
        // compared with the end of the auto-load table.
        if (h.customDataLength) fits("custom data", h.customDataOffset, h.customDataLength);
        // Computed from the header alone, so the layout has a known end again even if one of the
        // tables before was cut.
        end = uint64_t(h.customDataOffset) + h.customDataLength;
        follows("debugInfoOffset", h.debugInfoOffset, "debug record table");
        end = readDebugRecords(dump.debugRecords, h.debugInfoOffset, h.debugRecordCount, code, data, "", true);
    }

    // A copied block of the extended header: present when either field is set.
    void block(const char* name, const char* offsetField, const char* what, uint32_t offset, uint32_t length) {
        // An absent block leaves `end` as it is, so the next block that is present has to start
        // where the last present area ended.
        if (offset == 0 && length == 0) return;
        dump.blocks.push_back({name, offset, length});
        follows(offsetField, offset, what);
        fits(what, offset, length);
        end = uint64_t(offset) + length;
    }

    void checkMessageCopy() {
        // A copy that does not fit in the file has already been reported by block, so nothing more
        // is said about it here.
        if (ext.messageFileLength == 0 || !file.has(ext.messageFileOffset, ext.messageFileLength)) return;
        // This local name hides the header area's cursor, which stays untouched.
        uint64_t at = ext.messageFileOffset;
        if (ext.messageFileLength < format::kMessageFileSignatureLength ||
            file.text(at, format::kMessageFileSignatureLength) != format::kMessageFileSignature)
            problem(formatText("the message file copy does not start with \"%s\"", format::kMessageFileSignature));
        // The size is tested before the two values are read from the copy, so a copy that is too
        // short gets no comparison.
        if (ext.messageFileLength >= format::kMessageFileMinimumSize &&
            (file.u32(at + format::kMessageValue1Offset) != ext.messageValue1 ||
             file.u32(at + format::kMessageValue2Offset) != ext.messageValue2))
            problem(
                formatText("messageValue1 and messageValue2 are not the values at offsets %zu and %zu of the message "
                           "file copy",
                           format::kMessageValue1Offset, format::kMessageValue2Offset));
    }

    // Runs the main tables' checks on the shared module, against its own code and data lengths.
    // The entries go into local tables and are dropped; the report keeps only where each part is
    // and how large. Exports come before imports here, the reverse of the main tables, and the
    // comparisons in follows depend on that order.
    void readShared() {
        if (!sharedPresent()) return;
        const std::string prefix = "shared module ";
        uint32_t code = ext.sharedCodeLength, data = ext.sharedDataLength;
        auto part = [&](const char* name, uint32_t offset, uint32_t length) {
            // Whether the number is a length or a count is told by position: the first two parts,
            // code and data, have lengths and those after them counts. A new part put in front of
            // the tables would turn this around, so the calls to part must keep their order.
            dump.shared.push_back({name, offset, length, dump.shared.size() >= 2});
        };
        part("sharedCode", ext.sharedCodeOffset, ext.sharedCodeLength);
        follows("sharedCodeOffset", ext.sharedCodeOffset, "shared code image");
        fits("shared code image", ext.sharedCodeOffset, code);
        end = uint64_t(ext.sharedCodeOffset) + code;
        part("sharedData", ext.sharedDataOffset, ext.sharedDataLength);
        follows("sharedDataOffset", ext.sharedDataOffset, "shared data image");
        fits("shared data image", ext.sharedDataOffset, data);
        end = uint64_t(ext.sharedDataOffset) + data;
        part("sharedRelocations", ext.sharedRelocationOffset, ext.sharedRelocationCount);
        follows("sharedRelocationOffset", ext.sharedRelocationOffset, "shared relocation table");
        Table<RelocationDump> relocations;
        readRelocations(relocations, ext.sharedRelocationOffset, ext.sharedRelocationCount, code, data, prefix, false);
        end = uint64_t(ext.sharedRelocationOffset) + 4 * uint64_t(ext.sharedRelocationCount);
        part("sharedExports", ext.sharedExportOffset, ext.sharedExportCount);
        follows("sharedExportOffset", ext.sharedExportOffset, "shared export table");
        Table<ExportDump> exports;
        end = readExports(exports, ext.sharedExportOffset, ext.sharedExportCount, code, data, prefix, false);
        part("sharedImports", ext.sharedImportOffset, ext.sharedImportCount);
        follows("sharedImportOffset", ext.sharedImportOffset, "shared import table");
        Table<ImportDump> imports;
        end = readImports(imports, ext.sharedImportOffset, ext.sharedImportCount, code, data, prefix, false);
        part("sharedDebugRecords", ext.sharedDebugInfoOffset, ext.sharedDebugRecordCount);
        follows("sharedDebugInfoOffset", ext.sharedDebugInfoOffset, "shared debug record table");
        Table<DebugDump> debug;
        end = readDebugRecords(debug, ext.sharedDebugInfoOffset, ext.sharedDebugRecordCount, code, data, prefix, false);
        // Both procedures are checked as soon as one shared field is set; an offset of 0 is not
        // taken as "none".
        procedure("sharedStartOffset", ext.sharedStartOffset, code);
        procedure("sharedExitOffset", ext.sharedExitOffset, code);
    }

    void readBlocks() {
        // Without an extended header ext holds nothing from the file, so there are no blocks to
        // look at.
        if (!haveExtended) return;
        block("messageFile", "messageFileOffset", "message file copy", ext.messageFileOffset, ext.messageFileLength);
        checkMessageCopy();
        block("helpFile", "helpFileOffset", "help file copy", ext.helpFileOffset, ext.helpFileLength);
        // The shared module lies between the help file and the XDC data, and its last table sets
        // the `end` that the XDC copy is compared with.
        readShared();
        block("xdcData", "xdcDataOffset", "XDC data copy", ext.xdcDataOffset, ext.xdcDataLength);
    }

    void checkFileEnd() {
        // The end of the data image is worked out again here because readTables has since set
        // `end` from the offsets of the empty tables, which need not match.
        if (nothingAfterImages()) {
            uint64_t dataEnd = uint64_t(h.dataImageOffset) + h.dataImageLength;
            if (file.size > dataEnd)
                problem(formatText("the file has %llu bytes after the data image, which ends at %llu",
                                   ull(file.size - dataEnd), ull(dataEnd)));
            return;
        }
        // Compares nothing when the last area was cut and has no known end. It must run after
        // readBlocks, when `end` and endName belong to the last area present.
        if (end && file.size > *end)
            problem(formatText("the file has %llu bytes after the %s, which ends at %llu", ull(file.size - *end),
                               endName, ull(*end)));
    }
};

}  // namespace

// Needs at least kModuleHeaderSize bytes of data. Problems are added behind those already in the
// list, so the expanded module's problems follow the packed header's.
ModuleDump readModule(const uint8_t* data, std::size_t size, std::vector<std::string>& problems) {
    ModuleDump dump;
    Reader r(data, size, problems, dump);
    r.readHeaderArea();
    r.readImages();
    r.readTables();
    r.readBlocks();
    r.checkFileEnd();
    r.procedure("startOffset", r.h.startOffset, r.h.codeImageLength);
    r.procedure("exitOffset", r.h.exitOffset, r.h.codeImageLength);
    // A checkOffset of 0 means that there is no such procedure; the start and exit procedures are
    // checked whatever their offsets are.
    if (r.h.checkOffset != 0) r.procedure("checkOffset", r.h.checkOffset, r.h.codeImageLength);
    return dump;
}

}  // namespace inspect

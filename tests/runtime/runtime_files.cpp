/*
 * Pulls symbol names out of ELF32 and OMF objects held in memory, splits the library table into
 * rows, and starts programs through the shared runner. The two object parsers take a file's bytes,
 * so a caller passes them what readFile returned, while readTable opens its path itself. A table
 * row of the wrong width, an ELF field past the end or an OMF record past the end raises
 * std::runtime_error. Nothing is kept from one call to the next.
 */
#include "runtime_files.h"

#include <cstdint>
#include <cstring>
#include <sstream>
#include <stdexcept>

#include "format/omf.h"
#include "tests/support/program_runner.h"

namespace runtime_test {

std::string readFile(const std::string& path) { return testsupport::readExistingFile(path); }

std::vector<TableEntry> readTable(const std::string& path) {
    std::vector<TableEntry> entries;
    std::istringstream lines(readFile(path));
    for (std::string line; std::getline(lines, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> columns;
        std::istringstream fields(line);
        // An empty column between two tabs is kept, but getline yields nothing after a final tab,
        // so a row whose sixth column is empty counts five and is rejected.
        for (std::string field; std::getline(fields, field, '\t');) columns.push_back(field);
        if (columns.size() != 6) throw std::runtime_error("bad table line: " + line);
        entries.push_back({columns[0], columns[1], columns[2], columns[3], columns[4], columns[5]});
    }
    return entries;
}

namespace {

// The copy through memcpy allows any alignment; the value is taken in the host's byte order, which
// suits little-endian objects on a little-endian host.
uint32_t u32(const std::string& bytes, std::size_t at) {
    if (at + 4 > bytes.size()) throw std::runtime_error("ELF field past the end");
    uint32_t v;
    std::memcpy(&v, bytes.data() + at, 4);
    return v;
}

uint16_t u16(const std::string& bytes, std::size_t at) {
    if (at + 2 > bytes.size()) throw std::runtime_error("ELF field past the end");
    uint16_t v;
    std::memcpy(&v, bytes.data() + at, 2);
    return v;
}

}  // namespace

ElfSymbols elfSymbols(const std::string& bytes) {
    // 52 bytes is the size of the ELF32 header, and a class byte of 1 means 32-bit.
    if (bytes.size() < 52 ||
        bytes.compare(0, 4,
                      "\x7f"
                      "ELF") != 0 ||
        bytes[4] != 1)
        throw std::runtime_error("not an ELF32 file");
    uint32_t sectionTable = u32(bytes, 32);
    uint16_t entrySize = u16(bytes, 46), count = u16(bytes, 48);
    ElfSymbols out;
    for (uint16_t i = 0; i < count; ++i) {
        std::size_t header = sectionTable + std::size_t(i) * entrySize;
        if (u32(bytes, header + 4) != 2) continue;  // SHT_SYMTAB
        uint32_t offset = u32(bytes, header + 16), size = u32(bytes, header + 20);
        uint32_t link = u32(bytes, header + 24);
        // A symbol table's link field is the section number of its string table; that section's
        // file offset is the base for the name offsets.
        uint32_t strings = u32(bytes, sectionTable + std::size_t(link) * entrySize + 16);
        for (uint32_t at = offset; at + 16 <= offset + size; at += 16) {
            uint32_t name = u32(bytes, at);
            unsigned char info = static_cast<unsigned char>(bytes.at(at + 12));
            uint16_t section = u16(bytes, at + 14);
            // The high four bits hold the binding, the low four the type: 0x12 is binding 1, a
            // global, of type 2, a function.
            unsigned binding = info >> 4;
            if (name == 0 || (binding != 1 && binding != 2)) continue;  // global or weak
            // The name runs to its terminating zero. Section index 0 marks a symbol that is only
            // referred to.
            std::string text(bytes.c_str() + strings + name);
            (section == 0 ? out.undefined : out.defined).insert(text);
        }
    }
    return out;
}

OmfSymbols omfSymbols(const std::string& text) {
    namespace omf = format::omf;
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    OmfSymbols out;
    // The linker's 386 form keeps the even record types and marks the module
    // with the "80386" comment: its offsets are 4 bytes wide.
    bool is386 = false;
    std::size_t at = 0;
    while (at + omf::kRecordHeaderSize <= text.size()) {
        uint8_t type = bytes[at];
        std::size_t length = omf::recordLength(bytes + at);
        // The length counts the checksum too: with a body at 3 and length 5, the contents are
        // bytes 3 to 6, `end` is 7 and the next record starts at 8.
        std::size_t body = at + omf::kRecordHeaderSize, end = body + length - 1;  // before the checksum
        if (length == 0 || end >= text.size()) throw std::runtime_error("OMF record past the end");
        // Reads a name stored behind its length byte and moves `p` past both: a three-letter name
        // advances it by 4.
        auto name = [&](std::size_t& p) {
            std::size_t n = bytes[p];
            std::string s(text, p + 1, n);
            p += 1 + n;
            return s;
        };
        if (type == omf::COMENT && length >= 3 + omf::k386CommentTextLength &&
            text.compare(body + 2, omf::k386CommentTextLength, omf::k386CommentText) == 0)
            is386 = true;
        if (type == omf::PUBDEF || type == omf::PUBDEF32) {
            std::size_t p = body;
            uint32_t group = omf::getIndex(bytes + p);
            p += omf::indexSize(bytes[p]);
            uint32_t segment = omf::getIndex(bytes + p);
            p += omf::indexSize(bytes[p]);
            // A public with neither group nor segment is absolute, and a two-byte frame number
            // comes before its name.
            if (group == 0 && segment == 0) p += 2;
            while (p < end) {
                out.publics.insert(name(p));
                // The offset must be stepped over first, because the type index's first byte tells
                // how long that index is.
                p += omf::offsetSize(is386 || omf::isWideType(type));
                p += omf::indexSize(bytes[p]);
            }
        } else if (type == omf::EXTDEF) {
            for (std::size_t p = body; p < end;) {
                out.externals.insert(name(p));
                p += omf::indexSize(bytes[p]);
            }
        }
        at = end + 1;
    }
    return out;
}

int run(const std::vector<std::string>& words, std::string& output) {
    testsupport::RunOptions options;
    options.errorsIntoOutput = true;
    testsupport::RunResult result =
        testsupport::runProgram(words.at(0), std::vector<std::string>(words.begin() + 1, words.end()), options);
    // Replaces what the string held, so one string can serve several runs.
    output = result.out;
    return result.status;
}

std::vector<std::string> compilers() {
    std::vector<std::string> found = {GCC_PATH};
#ifdef CLANG_PATH
    found.push_back(CLANG_PATH);
#endif
    return found;
}

}  // namespace runtime_test

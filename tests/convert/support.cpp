// Converter test helpers: the byte files of the scratch directory, shell
// commands, the OMF record splitter and the ELF object builder.
#include "support.h"

#include "convert/program.h"

#include <gtest/gtest.h>

#include <map>

namespace convert_test {

// The base class is constructed before dir, so its path is already known when dir copies it.
Scratch::Scratch() : ScratchDir(Aside), dir(ScratchDir::path()) {}

// Built from a range, not from a C string, so zero bytes in objects and modules are kept.
void Scratch::write(const std::string& name, const Bytes& bytes) const {
    ScratchDir::write(name, std::string(bytes.begin(), bytes.end()));
}

void Scratch::writeText(const std::string& name, const std::string& text) const { ScratchDir::write(name, text); }

Bytes Scratch::read(const std::string& name) const {
    std::string s = ScratchDir::read(name);
    return Bytes(s.begin(), s.end());
}

// The text replaces what was in output, so one string can serve several commands. A null output
// drops it and leaves only the status.
int run(const std::filesystem::path& dir, const std::string& command, std::string* output) {
    testsupport::RunOptions options;
    options.directory = dir;
    options.errorsIntoOutput = true;
    testsupport::RunResult result = testsupport::runShell(command, options);
    if (output) *output = result.out;
    return result.status;
}

// The shell only looks the name up; the tool itself is not started.
bool haveTool(const std::string& name) { return testsupport::runShell("command -v " + name).status == 0; }

// A record is a type byte, a 16-bit length and the contents, ending in a checksum that the length
// includes. All its bytes sum to 0 modulo 256. For 8A 02 00 00 74 the length is 2, the sum is
// 0x100, the contents are the single byte 00, and the next record starts 5 bytes on.
std::vector<Record> records(const Bytes& omf) {
    std::vector<Record> out;
    std::size_t at = 0;
    while (at < omf.size()) {
        EXPECT_GE(omf.size() - at, 3u) << "truncated record header at " << at;
        if (omf.size() - at < 3) break;
        std::size_t length = omf[at + 1] | omf[at + 2] << 8;
        EXPECT_GE(length, 1u);
        EXPECT_LE(at + 3 + length, omf.size()) << "record at " << at << " runs past the end";
        // The expectations above do not stop the function. The break does, since a length of 0
        // would give a reversed range for the contents and too large a length would read past the
        // end.
        if (length == 0 || at + 3 + length > omf.size()) break;
        uint8_t sum = 0;
        for (std::size_t k = at; k < at + 3 + length; ++k) sum = uint8_t(sum + omf[k]);
        EXPECT_EQ(sum, 0) << "bad checksum of record at " << at;
        out.push_back({omf[at], Bytes(omf.begin() + at + 3, omf.begin() + at + 2 + length)});
        at += 3 + length;
    }
    return out;
}

// Little-endian, as in ELF and module files. at() throws when fewer than four bytes are left.
uint32_t u32(const Bytes& b, std::size_t at) {
    return uint32_t(b.at(at)) | uint32_t(b.at(at + 1)) << 8 | uint32_t(b.at(at + 2)) << 16 |
           uint32_t(b.at(at + 3)) << 24;
}

// A refusal leaves the converter as a ProgramExit exception. Catching it here turns it into the
// status, and what was printed before it is still collected.
int omfconvInProcess(const std::vector<std::string>& args, std::string& out, std::string& err) {
    dos::CapturedConsole captured;
    int status = -1;
    try {
        status = convert::runOmfconv(args, captured.console);
    } catch (const dos::ProgramExit& exit) {
        status = exit.status;
    }
    out += captured.out();
    err += captured.err();
    return status;
}

Bytes converted(const Bytes& input, const std::string& name) {
    try {
        return convert::convertObject(input, name);
    } catch (const dos::ProgramExit& e) {
        ADD_FAILURE() << "refused: " << e.text;
    }
    return {};
}

// Takes ints so that values from 0x80 up can be written without casts; each is cut to its low
// byte.
Bytes bytes(std::initializer_list<int> values) {
    Bytes out;
    for (int v : values) out.push_back(uint8_t(v));
    return out;
}

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

Bytes le32(uint32_t value) {
    return bytes({int(value & 0xFF), int(value >> 8 & 0xFF), int(value >> 16 & 0xFF), int(value >> 24)});
}

// The size after adding is the ELF index, because index 0 belongs to the null section: the first
// call returns 1. The result can go straight to symbol and relocate.
uint32_t ElfBuilder::section(const std::string& name, uint32_t type, uint32_t flags, const Bytes& data,
                             uint32_t align) {
    sections.push_back({name, type, flags, align, data, uint32_t(data.size())});
    return uint32_t(sections.size());
}

// Type 8 with flags 3 is a writable, allocated section without file bytes. That is why size is
// kept apart from the empty data.
uint32_t ElfBuilder::bss(uint32_t size, uint32_t align) {
    sections.push_back({".bss", 8, 3, align, {}, size});
    return uint32_t(sections.size());
}

uint32_t ElfBuilder::symbol(const std::string& name, uint32_t value, uint8_t binding, uint8_t type, uint16_t section) {
    symbols.push_back({name, value, binding, type, section});
    return uint32_t(symbols.size());
}

namespace {

// Indexes without a check, so the caller must have made the buffer large enough.
void put16(Bytes& b, std::size_t at, uint32_t v) {
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}
void put32(Bytes& b, std::size_t at, uint32_t v) {
    put16(b, at, v);
    put16(b, at + 2, v >> 16);
}
// Offset 0 is the empty name, so each table has to start with a zero byte, as build sets it up. A
// name used twice is stored twice.
uint32_t addString(Bytes& table, const std::string& s) {
    if (s.empty()) return 0;
    uint32_t at = uint32_t(table.size());
    table.insert(table.end(), s.begin(), s.end());
    table.push_back(0);
    return at;
}

}  // namespace

// Writes the contents first, then the section headers, and fills in the ELF header last. The order
// of headers sets the section indexes, so nothing may be inserted before the caller's sections
// without shifting the indexes already handed out.
Bytes ElfBuilder::build() const {
    struct Header {
        std::string name;
        uint32_t type, flags, offset, size, link, info, align, entsize;
    };
    std::vector<Header> headers(1);
    // Reserves the 52-byte ELF header, whose table offset and counts are known only at the end.
    Bytes out(52, 0);
    // Pads to a multiple of 4, appends the data and returns where it starts.
    auto place = [&](const Bytes& data) {
        while (out.size() % 4) out.push_back(0);
        uint32_t at = uint32_t(out.size());
        out.insert(out.end(), data.begin(), data.end());
        return at;
    };
    for (const Section& s : sections)
        headers.push_back(
            {s.name, s.type, s.flags, s.type == 8 ? uint32_t(out.size()) : place(s.data), s.size, 0, 0, s.align, 0});
    // Taken before the symbol table is added, so it is that table's index; the string table
    // follows directly, hence the link of symtabIndex + 1.
    uint32_t symtabIndex = uint32_t(headers.size());
    // Relocation sections, one per patched section, after the symbol table's index.
    std::map<uint32_t, Bytes> relData;
    for (const Relocation& r : relocations) {
        // Entries are grouped by the section they patch, in the order they were added, and the map
        // yields the groups by ascending index.
        Bytes& d = relData[r.section];
        std::size_t at = d.size();
        d.resize(at + 8);
        put32(d, at, r.offset);
        // The symbol index sits above the 8-bit type: symbol 3 with type 1 gives 0x301.
        put32(d, at + 4, r.symbol << 8 | r.type);
    }
    Bytes strtab(1, 0), symtab(16, 0);
    for (const Symbol& s : symbols) {
        std::size_t at = symtab.size();
        symtab.resize(at + 16);
        put32(symtab, at, addString(strtab, s.name));
        put32(symtab, at + 4, s.value);
        symtab[at + 12] = uint8_t(s.binding << 4 | s.type);
        put16(symtab, at + 14, s.section);
    }
    headers.push_back({".symtab", 2, 0, place(symtab), uint32_t(symtab.size()), symtabIndex + 1, 1, 4, 16});
    headers.push_back({".strtab", 3, 0, place(strtab), uint32_t(strtab.size()), 0, 0, 1, 0});
    for (const auto& [section, d] : relData) {
        std::string prefix = relocationSectionType == 4 ? ".rela" : ".rel";
        // The link names the symbol table and the info field the section to patch. section is an
        // ELF index, hence the - 1 when looking up its name.
        headers.push_back({prefix + sections[section - 1].name, relocationSectionType, 0x40, place(d),
                           uint32_t(d.size()), symtabIndex, section, 4, 8});
    }
    Bytes shstrtab(1, 0);
    std::vector<uint32_t> names;
    for (const Header& h : headers) names.push_back(addString(shstrtab, h.name));
    uint32_t shstrndx = uint32_t(headers.size());
    // The table's own name goes in before its size is taken, and the table is placed only after
    // that; otherwise the stored table would lack the name.
    names.push_back(addString(shstrtab, ".shstrtab"));
    headers.push_back({".shstrtab", 3, 0, 0, uint32_t(shstrtab.size()), 0, 0, 1, 0});
    headers.back().offset = place(shstrtab);
    while (out.size() % 4) out.push_back(0);
    uint32_t shoff = uint32_t(out.size());
    for (std::size_t i = 0; i < headers.size(); ++i) {
        const Header& h = headers[i];
        std::size_t at = out.size();
        out.resize(at + 40);
        // Entry 0 stays all zeros, as ELF requires of the null section.
        if (i == 0) continue;
        put32(out, at, names[i]);
        put32(out, at + 4, h.type);
        put32(out, at + 8, h.flags);
        put32(out, at + 16, h.offset);
        put32(out, at + 20, h.size);
        put32(out, at + 24, h.link);
        put32(out, at + 28, h.info);
        put32(out, at + 32, h.align);
        put32(out, at + 36, h.entsize);
    }
    // ELF magic, then 32-bit class, little-endian data and version 1.
    const uint8_t ident[] = {0x7F, 'E', 'L', 'F', 1, 1, 1};
    std::copy(ident, ident + 7, out.begin());
    put16(out, 16, fileType);
    put16(out, 18, machine);
    put32(out, 20, 1);
    put32(out, 32, shoff);
    put16(out, 40, 52);
    put16(out, 46, 40);
    put16(out, 48, uint32_t(headers.size()));
    put16(out, 50, shstrndx);
    return out;
}

}  // namespace convert_test

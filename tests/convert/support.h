// Helpers for the converter tests: a scratch directory and shell commands
// (both from tests/support), splitting OMF output into records, and a
// builder of small ELF32 i386 relocatable objects.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "convert/convert.h"
#include "tests/support/scratch.h"

namespace convert_test {

using convert::Bytes;

// A tests/support scratch directory (not made current) whose files are bytes.
struct Scratch : testsupport::ScratchDir {
    std::filesystem::path dir;
    Scratch();
    std::string path(const std::string& name) const { return at(name); }
    void write(const std::string& name, const Bytes& bytes) const;
    void writeText(const std::string& name, const std::string& text) const;
    Bytes read(const std::string& name) const;
};

// Runs a shell command in `dir`; returns its exit status, its output
// (stdout and stderr together) in `output`.
int run(const std::filesystem::path& dir, const std::string& command, std::string* output = nullptr);
// omfconv run in-process on a captured console: its exit status; what it
// wrote is appended to `out` and `err`.
int omfconvInProcess(const std::vector<std::string>& args, std::string& out, std::string& err);
bool haveTool(const std::string& name);

// One OMF record of converted output.
struct Record {
    uint8_t type = 0;
    Bytes contents;
};
// Splits OMF bytes into records; fails the test when a length or a checksum is wrong.
std::vector<Record> records(const Bytes& omf);

uint32_t u32(const Bytes& b, std::size_t at);

// Converts `input`; a refusal fails the test with its message (and gives no bytes).
Bytes converted(const Bytes& input, const std::string& name);

// A small ELF32 i386 relocatable object. Sections get ELF indexes from 1 in
// the order they are added; relocation sections, the symbol table and the
// string tables follow them.
struct ElfBuilder {
    struct Section {
        std::string name;
        uint32_t type, flags, align;
        Bytes data;
        uint32_t size;  // for SHT_NOBITS
    };
    struct Symbol {
        std::string name;
        uint32_t value;
        uint8_t binding, type;
        uint16_t section;
    };
    struct Relocation {
        uint32_t section, offset, type, symbol;
    };
    std::vector<Section> sections;
    std::vector<Symbol> symbols;  // index 0 (the null symbol) is implicit
    std::vector<Relocation> relocations;
    uint16_t machine = 3, fileType = 1;
    uint32_t relocationSectionType = 9;  // SHT_REL

    uint32_t section(const std::string& name, uint32_t type, uint32_t flags, const Bytes& data, uint32_t align = 1);
    uint32_t text(const Bytes& code) { return section(".text", 1, 6, code, 16); }
    uint32_t data(const Bytes& bytes) { return section(".data", 1, 3, bytes, 4); }
    uint32_t bss(uint32_t size, uint32_t align = 4);
    uint32_t symbol(const std::string& name, uint32_t value, uint8_t binding, uint8_t type, uint16_t section);
    uint32_t sectionSymbol(uint32_t section) { return symbol("", 0, 0, 3, uint16_t(section)); }
    void relocate(uint32_t section, uint32_t offset, uint32_t type, uint32_t symbol) {
        relocations.push_back({section, offset, type, symbol});
    }
    Bytes build() const;
};

// The bytes of a brace list.
Bytes bytes(std::initializer_list<int> values);
Bytes concat(std::initializer_list<Bytes> parts);
Bytes le32(uint32_t value);

}  // namespace convert_test

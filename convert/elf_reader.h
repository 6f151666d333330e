// Reading an ELF32 little-endian i386 relocatable object: the header, the
// section table, the symbol table and the REL relocation tables, each field
// checked against the file's bounds before use.
#pragma once

#include <string>

#include "convert/convert.h"

namespace convert {

// ELF constants this converter needs.
namespace elf {
constexpr uint32_t SHT_NULL = 0, SHT_PROGBITS = 1, SHT_SYMTAB = 2, SHT_STRTAB = 3, SHT_RELA = 4, SHT_NOTE = 7,
                   SHT_NOBITS = 8, SHT_REL = 9, SHT_INIT_ARRAY = 14, SHT_FINI_ARRAY = 15, SHT_PREINIT_ARRAY = 16,
                   SHT_GROUP = 17, SHT_SYMTAB_SHNDX = 18, SHT_X86_64_UNWIND = 0x70000001;
constexpr uint32_t SHF_WRITE = 1, SHF_ALLOC = 2, SHF_EXECINSTR = 4, SHF_TLS = 0x400;
constexpr uint16_t SHN_UNDEF = 0, SHN_LORESERVE = 0xFF00, SHN_ABS = 0xFFF1, SHN_COMMON = 0xFFF2, SHN_XINDEX = 0xFFFF;
constexpr uint8_t STB_LOCAL = 0, STB_GLOBAL = 1, STB_WEAK = 2;
constexpr uint8_t STT_NOTYPE = 0, STT_OBJECT = 1, STT_FUNC = 2, STT_SECTION = 3, STT_FILE = 4, STT_COMMON = 5,
                  STT_TLS = 6, STT_GNU_IFUNC = 10;
constexpr uint32_t R_386_NONE = 0, R_386_32 = 1, R_386_PC32 = 2, R_386_PLT32 = 4;
}  // namespace elf

struct ElfSection {
    std::string name;
    uint32_t type = 0;
    uint32_t flags = 0;
    uint32_t offset = 0;
    uint32_t size = 0;
    uint32_t link = 0;
    uint32_t info = 0;
    uint32_t addralign = 0;
    uint32_t entsize = 0;
};

struct ElfSymbol {
    std::string name;
    uint32_t value = 0;
    uint8_t binding = 0;
    uint8_t type = 0;
    uint16_t section = 0;  // shndx
};

struct ElfRelocation {
    uint32_t offset = 0;
    uint32_t type = 0;
    uint32_t symbol = 0;
};

struct ElfObject {
    std::vector<ElfSection> sections;  // index 0 is the null section
    std::vector<ElfSymbol> symbols;    // index 0 is the null symbol
    uint32_t symbolTableSection = 0;   // 0 when the object has none
};

// Reads and checks the header, the section table (names included) and the
// symbol table. Refuses anything that is not an ELF32 LSB i386 ET_REL object.
ElfObject readElf(const Bytes& input);

// The entries of a SHT_REL section, checked against the symbol count.
std::vector<ElfRelocation> readRelocations(const Bytes& input, const ElfObject& object, const ElfSection& section);

// Name of an i386 relocation type, for messages ("R_386_GOTOFF").
std::string relocationTypeName(uint32_t type);

}  // namespace convert

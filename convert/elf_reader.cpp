// The ELF32 i386 reader. Every offset, size and index in the file is checked
// before it is used, so damaged input ends in a refusal, never in a read
// outside the buffer.
#include "convert/elf_reader.h"

namespace convert {

namespace {

// Turns the bytes of an object file into section, symbol and relocation records. readElf runs
// first: it settles the section table's place and size, range-checks the sections, then resolves
// names and decodes symbols. readRelocations is called later, one relocation section at a time,
// and relies on the ranges and symbol count that readElf established, so it needs the same buffer
// and object. Multi-byte fields are assembled from single bytes, so neither host byte order nor
// alignment matters. The checks depend on refuse not returning, since the code after each one uses
// the value just tested.
uint16_t u16At(const Bytes& in, std::size_t at) { return uint16_t(in[at] | in[at + 1] << 8); }

uint32_t u32At(const Bytes& in, std::size_t at) {
    return uint32_t(in[at]) | uint32_t(in[at + 1]) << 8 | uint32_t(in[at + 2]) << 16 | uint32_t(in[at + 3]) << 24;
}

constexpr uint32_t kHeaderSize = 52;
constexpr uint32_t kSectionHeaderSize = 40;
constexpr uint32_t kSymbolSize = 16;
constexpr uint32_t kRelSize = 8;

// Subtracting instead of adding offset and size keeps the test free of wraparound, and the first
// comparison keeps the subtraction from going below zero. With 100 bytes, offset 60 and size 50
// fails because 50 > 40, while offset 100 with size 0 passes.
bool inside(const Bytes& in, uint64_t offset, uint64_t size) {
    return offset <= in.size() && size <= in.size() - offset;
}

// A NUL-terminated name at `offset` of a string table section.
std::string stringAt(const Bytes& in, const ElfSection& table, uint32_t offset, const char* what) {
    // An empty table refuses every offset here. That matters because readElf skips the range check
    // for empty sections, so their file offset must not be followed.
    if (offset >= table.size)
        refuse(std::string(what) + " name offset " + std::to_string(offset) + " is outside its string table");
    const uint8_t* start = in.data() + table.offset + offset;
    const uint8_t* end = in.data() + table.offset + table.size;
    const uint8_t* at = start;
    while (at < end && *at) ++at;
    // Stopping at the end means no NUL was found inside the table, even if one follows in the next
    // section. A NUL at the very start is fine and gives an empty name.
    if (at == end)
        refuse(std::string(what) + " name at offset " + std::to_string(offset) +
               " runs past the end of its string table");
    return std::string(reinterpret_cast<const char*>(start), std::size_t(at - start));
}

// Treats both ranges as half-open, so neighbours that only touch do not overlap: 52..92 against
// 0..52 fails 52 < 52. Callers pass 32-bit offsets widened to 64 bits, so the sums cannot wrap.
bool overlaps(uint64_t a, uint64_t aSize, uint64_t b, uint64_t bSize) { return a < b + bSize && b < a + aSize; }

}  // namespace

// The steps build on each other: header fields, then table bounds, then section ranges, then
// names, then symbols. Moving a step earlier would make it read through offsets that have not been
// checked yet.
ElfObject readElf(const Bytes& in) {
    if (in.size() < kHeaderSize) refuse("ELF header truncated (" + std::to_string(in.size()) + " bytes)");
    if (in[4] != 1) refuse("not a 32-bit ELF object (ELF class " + std::to_string(in[4]) + "); compile with -m32");
    if (in[5] != 1) refuse("not a little-endian ELF object");
    uint16_t type = u16At(in, 16), machine = u16At(in, 18);
    if (machine != 3) refuse("ELF machine " + std::to_string(machine) + " is not i386; compile with -m32");
    if (type != 1) refuse("ELF type " + std::to_string(type) + " is not a relocatable object; use the output of -c");
    uint32_t shoff = u32At(in, 32);
    uint16_t shentsize = u16At(in, 46);
    uint32_t shnum = u16At(in, 48);
    uint32_t shstrndx = u16At(in, 50);
    if (shoff == 0) refuse("ELF object has no section table");
    if (shentsize != kSectionHeaderSize) refuse("ELF section header size " + std::to_string(shentsize) + " is not 40");
    // One entry must be readable before the table's length is known, because the two fallbacks
    // below read the null section's size field (+20) and link field (+24).
    if (!inside(in, shoff, kSectionHeaderSize)) refuse("ELF section table lies outside the file");
    // Counts that do not fit the header are kept in the null section's header.
    if (shnum == 0) shnum = u32At(in, shoff + 20);
    if (shstrndx == elf::SHN_XINDEX) shstrndx = u32At(in, shoff + 24);
    // The count can be any 32-bit value when it comes from the null section, so the product is
    // taken in 64 bits. In 32 bits, 107374183 entries of 40 bytes would wrap to 24 and pass. The
    // check also limits the resize below to what the file can hold.
    if (shnum == 0 || !inside(in, shoff, uint64_t(shnum) * kSectionHeaderSize))
        refuse("ELF section table of " + std::to_string(shnum) + " entries runs past the end of the file");
    if (overlaps(shoff, uint64_t(shnum) * kSectionHeaderSize, 0, kHeaderSize))
        refuse("ELF section table overlaps the ELF header");

    ElfObject object;
    object.sections.resize(shnum);
    // Names wait for a second pass, since the name table may come later in the section table than
    // the sections it names and must itself be range-checked first.
    std::vector<uint32_t> nameOffsets(shnum);
    for (uint32_t i = 0; i < shnum; ++i) {
        std::size_t at = shoff + std::size_t(i) * kSectionHeaderSize;
        ElfSection& s = object.sections[i];
        nameOffsets[i] = u32At(in, at);
        s.type = u32At(in, at + 4);
        s.flags = u32At(in, at + 8);
        s.offset = u32At(in, at + 16);
        s.size = u32At(in, at + 20);
        s.link = u32At(in, at + 24);
        s.info = u32At(in, at + 28);
        s.addralign = u32At(in, at + 32);
        s.entsize = u32At(in, at + 36);
        // These entries keep their recorded fields but have no file contents to check; a NOBITS
        // section may state a size far beyond the end of the file. Their offset must therefore not
        // be used for reading.
        if (i == 0 || s.type == elf::SHT_NOBITS || s.type == elf::SHT_NULL || s.size == 0) continue;
        if (!inside(in, s.offset, s.size))
            refuse("ELF section " + std::to_string(i) + " (offset " + std::to_string(s.offset) + ", size " +
                   std::to_string(s.size) + ") lies outside the file");
        if (overlaps(s.offset, s.size, 0, kHeaderSize) ||
            overlaps(s.offset, s.size, shoff, uint64_t(shnum) * kSectionHeaderSize))
            refuse("ELF section " + std::to_string(i) + " overlaps the ELF header or the section table");
    }
    // The type test also guarantees that a non-empty name table went through the range check
    // above, which NOBITS and null entries skip.
    if (shstrndx == 0 || shstrndx >= shnum || object.sections[shstrndx].type != elf::SHT_STRTAB)
        refuse("ELF section name table index " + std::to_string(shstrndx) + " is not a string table");
    for (uint32_t i = 1; i < shnum; ++i)
        object.sections[i].name = stringAt(in, object.sections[shstrndx], nameOffsets[i], "section");

    for (uint32_t i = 1; i < shnum; ++i) {
        const ElfSection& s = object.sections[i];
        if (s.type == elf::SHT_SYMTAB_SHNDX) refuse("ELF extended section indexes (" + s.name + ") are not supported");
        if (s.type != elf::SHT_SYMTAB) continue;
        // Index 0 can serve as "none found yet" because the search starts at 1.
        if (object.symbolTableSection) refuse("ELF object has more than one symbol table");
        object.symbolTableSection = i;
    }
    // The symbol list stays empty here, and readRelocations then refuses any section it is given
    // for this object.
    if (!object.symbolTableSection) return object;

    const ElfSection& symtab = object.sections[object.symbolTableSection];
    // Requiring a whole number of entries keeps the last one inside the section: a size of 40
    // leaves a remainder of 8 and is refused.
    if (symtab.entsize != kSymbolSize || symtab.size % kSymbolSize)
        refuse("ELF symbol table " + symtab.name + " has entries of " + std::to_string(symtab.entsize) +
               " bytes, not 16");
    if (symtab.link == 0 || symtab.link >= shnum || object.sections[symtab.link].type != elf::SHT_STRTAB)
        refuse("ELF symbol table " + symtab.name + " links to section " + std::to_string(symtab.link) +
               ", not a string table");
    const ElfSection& strtab = object.sections[symtab.link];
    uint32_t count = symtab.size / kSymbolSize;
    object.symbols.resize(count);
    // Entry 0 keeps its default values, so positions in the list match the symbol indexes stored
    // in relocations.
    for (uint32_t i = 1; i < count; ++i) {
        std::size_t at = symtab.offset + std::size_t(i) * kSymbolSize;
        ElfSymbol& sym = object.symbols[i];
        uint32_t nameOffset = u32At(in, at);
        sym.value = u32At(in, at + 4);
        uint8_t info = in[at + 12];
        // The high four bits hold the binding and the low four the type: 0x12 gives binding 1
        // (global) and type 2 (function).
        sym.binding = info >> 4;
        sym.type = info & 15;
        sym.section = u16At(in, at + 14);
        // Offset 0 means the symbol has no name, so the string table is not consulted and may even
        // be empty.
        if (nameOffset) sym.name = stringAt(in, strtab, nameOffset, "symbol");
        // This has to be tested separately, because 0xFFFF lies in the reserved range that the
        // next check lets through.
        if (sym.section == elf::SHN_XINDEX) refuse("symbol " + sym.name + " uses an extended section index");
        // Reserved values such as SHN_ABS and SHN_COMMON are passed on as they stand, so a caller
        // must sort them out before indexing the section list. With 5 sections, index 4 is
        // accepted and 5 refused.
        if (sym.section != elf::SHN_UNDEF && sym.section < elf::SHN_LORESERVE && sym.section >= shnum)
            refuse("symbol " + std::to_string(i) + " (" + sym.name + ") refers to section " +
                   std::to_string(sym.section) + ", outside the section table");
    }
    return object;
}

// Entries are read with no further bounds check, as readElf has already placed every non-empty
// SHT_REL section inside the buffer. The section must therefore be one of this object's own
// SHT_REL sections.
std::vector<ElfRelocation> readRelocations(const Bytes& in, const ElfObject& object, const ElfSection& section) {
    if (section.entsize != kRelSize || section.size % kRelSize)
        refuse("relocation section " + section.name + " has entries of " + std::to_string(section.entsize) +
               " bytes, not 8");
    // Symbol indexes only mean something in the table that was decoded. The second test is needed
    // because a link of 0 would otherwise match an object without a symbol table.
    if (section.link != object.symbolTableSection || object.symbolTableSection == 0)
        refuse("relocation section " + section.name + " does not use the object's symbol table");
    std::vector<ElfRelocation> out(section.size / kRelSize);
    for (std::size_t i = 0; i < out.size(); ++i) {
        std::size_t at = section.offset + i * kRelSize;
        uint32_t info = u32At(in, at + 4);
        // The low byte of the info word is the type and the upper 24 bits are the symbol index:
        // 0x00000502 gives type 2 and symbol 5.
        out[i] = {u32At(in, at), info & 0xFF, info >> 8};
        if (out[i].symbol >= object.symbols.size())
            refuse("relocation section " + section.name + " entry " + std::to_string(i) + " refers to symbol " +
                   std::to_string(out[i].symbol) + ", outside the symbol table");
    }
    return out;
}

std::string relocationTypeName(uint32_t type) {
    // The position in the array is the type number, so the two null entries at 12 and 13 must stay
    // to keep R_386_TLS_TPOFF at 14.
    static const char* const names[] = {"R_386_NONE",
                                        "R_386_32",
                                        "R_386_PC32",
                                        "R_386_GOT32",
                                        "R_386_PLT32",
                                        "R_386_COPY",
                                        "R_386_GLOB_DAT",
                                        "R_386_JMP_SLOT",
                                        "R_386_RELATIVE",
                                        "R_386_GOTOFF",
                                        "R_386_GOTPC",
                                        "R_386_32PLT",
                                        nullptr,
                                        nullptr,
                                        "R_386_TLS_TPOFF",
                                        "R_386_TLS_IE",
                                        "R_386_TLS_GOTIE",
                                        "R_386_TLS_LE",
                                        "R_386_TLS_GD",
                                        "R_386_TLS_LDM",
                                        "R_386_16",
                                        "R_386_PC16",
                                        "R_386_8",
                                        "R_386_PC8",
                                        "R_386_TLS_GD_32",
                                        "R_386_TLS_GD_PUSH",
                                        "R_386_TLS_GD_CALL",
                                        "R_386_TLS_GD_POP",
                                        "R_386_TLS_LDM_32",
                                        "R_386_TLS_LDM_PUSH",
                                        "R_386_TLS_LDM_CALL",
                                        "R_386_TLS_LDM_POP",
                                        "R_386_TLS_LDO_32",
                                        "R_386_TLS_IE_32",
                                        "R_386_TLS_LE_32",
                                        "R_386_TLS_DTPMOD32",
                                        "R_386_TLS_DTPOFF32",
                                        "R_386_TLS_TPOFF32",
                                        "R_386_SIZE32",
                                        "R_386_TLS_GOTDESC",
                                        "R_386_TLS_DESC_CALL",
                                        "R_386_TLS_DESC",
                                        "R_386_IRELATIVE",
                                        "R_386_GOT32X"};
    // Gaps and numbers past the last entry, 43, fall through to the numeric text, so type 12
    // becomes "relocation type 12".
    if (type < sizeof names / sizeof names[0] && names[type]) return names[type];
    return "relocation type " + std::to_string(type);
}

}  // namespace convert

// ELF32 i386 relocatable object to 386 OMF. Loaded sections become public
// segments (class "CODE" for executable ones, "DATA" for the rest), global
// definitions become publics, undefined symbols that relocations use become
// externals, and every REL relocation becomes a 32-bit fix-up.
//
// The fix-up displacements are chosen so that the linked field holds what the
// ELF relocation asks for. The linker ADDS the target's value to the field of
// a segment-relative fix-up, so an R_386_32 keeps its addend A in the field
// and carries the symbol's offset in its segment as the displacement:
// A + segment start + offset = S + A. The linker REPLACES the field of a
// self-relative fix-up with target + displacement - field offset - 4, so an
// R_386_PC32 carries offset + A + 4: S + A - P. For an import the linker
// writes displacement - 4 = A and the loader adds S - P.
#include <algorithm>
#include <map>

#include "convert/compiler_helpers.h"
#include "convert/elf_reader.h"

namespace convert {

namespace {

using namespace format::omf;

// One fix-up of a segment, at `offset` in its section.
struct Fixup {
    uint32_t offset = 0;
    bool segmentRelative = false;
    uint8_t targetMethod = MethodSegment;  // or MethodExternal
    uint32_t targetIndex = 0;
    uint32_t displacement = 0;
};

struct Public {
    std::string name;
    uint32_t offset = 0;
};

// One loaded section turned into a segment.
struct Segment {
    uint32_t section = 0;  // ELF section index
    bool code = false;
    uint8_t alignment = AlignByte;
    std::vector<Fixup> fixups;
    std::vector<Public> publics;
};

std::string hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", value);
    return text;
}

// The OMF alignment code that satisfies an ELF section alignment.
uint8_t omfAlignment(const ElfSection& s) {
    uint32_t a = s.addralign;
    if (a <= 1) return AlignByte;
    if (a <= 2) return AlignWord;
    if (a <= 4) return AlignDword;
    if (a <= 16) return AlignParagraph;
    if (a <= 256) return AlignPage;
    if (a <= 4096) return AlignPage4K;
    refuse("section " + s.name + " asks for alignment " + std::to_string(a) +
           ", more than the 4096 a segment can have");
}

bool startsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// Position-independent code (what gcc makes by default where it builds
// position-independent executables) reaches its data through the global
// offset table, which a module's two separately loaded images cannot give
// it. Its records fail several checks; the one message names the cause.
void refusePositionIndependentCode(const ElfObject& object) {
    for (const ElfSymbol& sym : object.symbols)
        if (sym.section == 0 && sym.name == "_GLOBAL_OFFSET_TABLE_")
            refuse(
                "position-independent code (it uses _GLOBAL_OFFSET_TABLE_) cannot be linked into a module; "
                "compile with -fno-pic");
    for (const ElfSection& s : object.sections)
        if (startsWith(s.name, ".text.__x86.get_pc_thunk"))
            refuse("position-independent code (section " + s.name +
                   ") cannot be linked into a module; "
                   "compile with -fno-pic");
}

// A reference to a compiler helper that nothing in the kit defines would be
// an unresolved external at link time, far from its cause.
void refuseUnsupportedHelpers(const ElfObject& object) {
    for (const ElfSymbol& sym : object.symbols) {
        if (sym.section != elf::SHN_UNDEF || sym.binding == elf::STB_LOCAL || sym.name.empty()) continue;
        std::string helper = unsupportedHelper(sym.name);
        if (!helper.empty()) refuse(helper);
    }
}

// True when a section group (a flag word, then the indexes of its member
// sections) holds only sections that are not loaded, such as the macro
// tables gcc -g3 writes: they are dropped with the group.
bool groupOfUnloadedSections(const Bytes& in, const ElfObject& object, const ElfSection& group) {
    if (group.size < 8 || group.size % 4 != 0 || group.offset > in.size() || in.size() - group.offset < group.size)
        return false;
    for (uint32_t at = group.offset + 4; at < group.offset + group.size; at += 4) {
        uint32_t member =
            uint32_t(in[at]) | uint32_t(in[at + 1]) << 8 | uint32_t(in[at + 2]) << 16 | uint32_t(in[at + 3]) << 24;
        if (member == 0 || member >= object.sections.size()) return false;
        if (object.sections[member].flags & elf::SHF_ALLOC) return false;
    }
    return true;
}

// Decides for every section whether it becomes a segment; refuses sections
// whose contents would be lost or misread.
std::vector<Segment> chooseSegments(const Bytes& in, const ElfObject& object, std::vector<uint32_t>& segmentOf) {
    std::vector<Segment> segments;
    segmentOf.assign(object.sections.size(), 0);
    for (uint32_t i = 1; i < object.sections.size(); ++i) {
        const ElfSection& s = object.sections[i];
        if (s.type == elf::SHT_GROUP && groupOfUnloadedSections(in, object, s)) continue;
        if (s.type == elf::SHT_GROUP)
            refuse("section group " + s.name +
                   " (COMDAT) cannot be linked: it comes from inline or template "
                   "functions or from the pc thunk of PIC code; compile with -fno-pic and keep such functions static");
        if (s.flags & elf::SHF_TLS)
            refuse("section " + s.name + " holds thread-local storage, which modules cannot have");
        if (!(s.flags & elf::SHF_ALLOC)) continue;  // comments, debug data, tables of this file
        if (s.type == elf::SHT_NOTE || s.type == elf::SHT_X86_64_UNWIND || startsWith(s.name, ".eh_frame")) continue;
        if (s.type == elf::SHT_INIT_ARRAY || s.type == elf::SHT_FINI_ARRAY || s.type == elf::SHT_PREINIT_ARRAY ||
            startsWith(s.name, ".ctors") || startsWith(s.name, ".dtors") || s.name == ".init" || s.name == ".fini")
            refuse("section " + s.name +
                   " lists constructors or destructors, which nothing runs in a module; "
                   "register exit functions with atexit instead");
        if (s.type != elf::SHT_PROGBITS && s.type != elf::SHT_NOBITS)
            refuse("loaded section " + s.name + " of type " + hex(s.type) + " is not supported");
        if (s.name.size() > 255) refuse("section name " + s.name.substr(0, 40) + "... is longer than 255 characters");
        Segment segment;
        segment.section = i;
        segment.code = (s.flags & elf::SHF_EXECINSTR) != 0;
        segment.alignment = omfAlignment(s);
        segments.push_back(segment);
        segmentOf[i] = uint32_t(segments.size());
    }
    if (segments.size() + 3 > kMaxIndex) refuse("too many loaded sections for one module");
    return segments;
}

// What a relocation's symbol stands for.
struct Target {
    enum Kind { SegmentOffset, External, AbsoluteValue } kind = SegmentOffset;
    uint32_t index = 0;  // segment (1-based) or external (1-based)
    uint32_t value = 0;  // offset in the segment, or the absolute value
};

struct Converter {
    const Bytes& in;
    ElfObject object;
    std::vector<uint32_t> segmentOf;  // ELF section index -> segment number, 0 when dropped
    std::vector<Segment> segments;
    std::vector<Public> absolutes;
    std::vector<std::string> externals;
    std::map<uint32_t, uint32_t> externalOf;  // ELF symbol index -> external number
    std::map<uint32_t, Bytes> contents;       // section index -> data, with absolute values added
    std::string moduleName;

    void readSymbols();
    void readAllRelocations();
    void convertRelocation(Segment& segment, const ElfSection& relSection, const ElfRelocation& r);
    Target resolve(const ElfRelocation& r, const std::string& where);
    Bytes write();
};

void Converter::readSymbols() {
    for (uint32_t i = 1; i < object.symbols.size(); ++i) {
        const ElfSymbol& sym = object.symbols[i];
        if (sym.type == elf::STT_FILE) {
            if (moduleName.empty()) moduleName = sym.name;
            continue;
        }
        if (sym.type == elf::STT_TLS) refuse("symbol " + sym.name + " is thread-local, which modules cannot have");
        if (sym.type == elf::STT_GNU_IFUNC)
            refuse("symbol " + sym.name + " is an indirect function, which modules cannot have");
        if (sym.section == elf::SHN_COMMON || sym.type == elf::STT_COMMON)
            refuse("symbol " + sym.name + " is a common symbol; compile with -fno-common");
        bool global = sym.binding == elf::STB_GLOBAL || sym.binding == elf::STB_WEAK;
        if (!global || sym.section == elf::SHN_UNDEF) continue;
        if (sym.name.empty()) refuse("global symbol " + std::to_string(i) + " has no name");
        if (sym.name.size() > 255)
            refuse("symbol name " + sym.name.substr(0, 40) + "... is longer than 255 characters");
        if (sym.section == elf::SHN_ABS) {
            absolutes.push_back({sym.name, sym.value});
            continue;
        }
        if (sym.section >= elf::SHN_LORESERVE)
            refuse("symbol " + sym.name + " uses the special section index " + hex(sym.section));
        uint32_t segment = segmentOf[sym.section];
        if (!segment)
            refuse("symbol " + sym.name + " is defined in section " + object.sections[sym.section].name +
                   ", which is not loaded");
        if (sym.value > object.sections[sym.section].size)
            refuse("symbol " + sym.name + " lies past the end of section " + object.sections[sym.section].name);
        segments[segment - 1].publics.push_back({sym.name, sym.value});
    }
}

Target Converter::resolve(const ElfRelocation& r, const std::string& where) {
    if (r.symbol == 0) refuse(where + " refers to no symbol");
    const ElfSymbol& sym = object.symbols[r.symbol];
    Target t;
    if (sym.section == elf::SHN_UNDEF) {
        if (sym.binding == elf::STB_LOCAL) refuse(where + " refers to the undefined local symbol " + sym.name);
        if (sym.name.empty()) refuse(where + " refers to an undefined symbol without a name");
        if (sym.name.size() > 255)
            refuse("symbol name " + sym.name.substr(0, 40) + "... is longer than 255 characters");
        auto found = externalOf.find(r.symbol);
        if (found == externalOf.end()) {
            externals.push_back(sym.name);
            if (externals.size() > kMaxIndex) refuse("too many external symbols for one module");
            found = externalOf.emplace(r.symbol, uint32_t(externals.size())).first;
        }
        t.kind = Target::External;
        t.index = found->second;
        return t;
    }
    if (sym.section == elf::SHN_ABS) {
        t.kind = Target::AbsoluteValue;
        t.value = sym.value;
        return t;
    }
    if (sym.section >= elf::SHN_LORESERVE) refuse(where + " refers to symbol " + sym.name + " in a special section");
    uint32_t segment = segmentOf[sym.section];
    if (!segment) refuse(where + " refers to section " + object.sections[sym.section].name + ", which is not loaded");
    t.index = segment;
    t.value = sym.value;
    return t;
}

void Converter::convertRelocation(Segment& segment, const ElfSection& relSection, const ElfRelocation& r) {
    const ElfSection& section = object.sections[segment.section];
    std::string where = relocationTypeName(r.type) + " in " + section.name + " at offset " + hex(r.offset);
    if (r.type == elf::R_386_NONE) return;
    if (r.type != elf::R_386_32 && r.type != elf::R_386_PC32 && r.type != elf::R_386_PLT32) {
        std::string advice;
        if (r.type == 3 || r.type == 9 || r.type == 10 || r.type == 11 || r.type == 43)
            advice = "; compile with -fno-pic";
        else if ((r.type >= 14 && r.type <= 19) || (r.type >= 24 && r.type <= 37) || (r.type >= 39 && r.type <= 41))
            advice = "; thread-local storage is not supported";
        else if (r.type >= 20 && r.type <= 23)
            advice = "; only 32-bit fields can be relocated (no 16-bit or 8-bit code or data references)";
        else
            advice = "; only R_386_32, R_386_PC32 and R_386_PLT32 are supported";
        refuse(where + " is not supported" + advice);
    }
    if (section.type == elf::SHT_NOBITS) refuse(where + " patches a section without contents");
    if (uint64_t(r.offset) + 4 > section.size)
        refuse(where + " lies past the end of the section (" + relSection.name + ")");
    Bytes& data = contents[segment.section];
    uint32_t addend = getU32(data.data() + r.offset);
    Target t = resolve(r, where);
    Fixup f;
    f.offset = r.offset;
    if (r.type == elf::R_386_32) {
        if (t.kind == Target::AbsoluteValue) {
            // A plain number: added now, nothing left for the linker.
            uint32_t sum = addend + t.value;
            for (int k = 0; k < 4; ++k) data[r.offset + k] = uint8_t(sum >> (8 * k));
            return;
        }
        f.segmentRelative = true;
        f.displacement = t.kind == Target::External ? 0 : t.value;
    } else {
        if (t.kind == Target::AbsoluteValue)
            refuse(where + " is a self-relative reference to the absolute symbol " + object.symbols[r.symbol].name);
        if (t.kind == Target::SegmentOffset && segments[t.index - 1].code != segment.code)
            refuse(where + " is a self-relative reference between code and data (" +
                   object.sections[segments[t.index - 1].section].name + "); compile with -fno-pic");
        f.segmentRelative = false;
        f.displacement = (t.kind == Target::External ? 0 : t.value) + addend + 4;
    }
    f.targetMethod = t.kind == Target::External ? MethodExternal : MethodSegment;
    f.targetIndex = t.index;
    segment.fixups.push_back(f);
}

void Converter::readAllRelocations() {
    for (const Segment& segment : segments) {
        const ElfSection& s = object.sections[segment.section];
        if (s.type != elf::SHT_NOBITS && s.size > 0)
            contents[segment.section] = Bytes(in.begin() + s.offset, in.begin() + s.offset + s.size);
    }
    for (uint32_t i = 1; i < object.sections.size(); ++i) {
        const ElfSection& rel = object.sections[i];
        if (rel.type != elf::SHT_REL && rel.type != elf::SHT_RELA) continue;
        if (rel.info == 0 || rel.info >= object.sections.size())
            refuse("relocation section " + rel.name + " applies to section " + std::to_string(rel.info) +
                   ", outside the section table");
        uint32_t segment = segmentOf[rel.info];
        if (!segment) continue;  // relocations of a dropped section go with it
        if (rel.type == elf::SHT_RELA)
            refuse("relocation section " + rel.name + " has explicit addends (RELA), which i386 objects do not use");
        for (const ElfRelocation& r : readRelocations(in, object, rel))
            convertRelocation(segments[segment - 1], rel, r);
    }
    for (Segment& segment : segments) {
        std::vector<Fixup>& f = segment.fixups;
        std::stable_sort(f.begin(), f.end(), [](const Fixup& a, const Fixup& b) { return a.offset < b.offset; });
        for (std::size_t k = 1; k < f.size(); ++k)
            if (f[k - 1].offset + 4 > f[k].offset)
                refuse("relocations at offsets " + hex(f[k - 1].offset) + " and " + hex(f[k].offset) + " of section " +
                       object.sections[segment.section].name + " overlap");
    }
}

// Appends records of `type`, each with `head` and as many entries as fit.
void appendSplit(Bytes& out, uint8_t type, const Bytes& head, const std::vector<Bytes>& entries) {
    Bytes record = head;
    bool any = false;
    for (const Bytes& entry : entries) {
        if (any && record.size() + entry.size() > kMaxContents) {
            emitRecord(out, type, record);
            record = head;
            any = false;
        }
        record.insert(record.end(), entry.begin(), entry.end());
        any = true;
    }
    if (any) emitRecord(out, type, record);
}

Bytes fixupBytes(const Fixup& f, uint32_t dataOffset) {
    Fields b;
    // Location: fix-up, M, a 32-bit offset, 10-bit data offset.
    b.u8(kFixupSubrecord | (f.segmentRelative ? kFixupSegmentRelative : 0) | (kLoc386Offset32 << 2) | (dataOffset >> 8))
        .u8(dataOffset & 0xFF);
    // Fix data: the target's frame, target method, displacement present.
    b.u8(MethodTarget << 4 | f.targetMethod).index(f.targetIndex).u32(f.displacement);
    return b.bytes;
}

Bytes Converter::write() {
    Bytes out;
    std::string name = moduleName.size() > 255 ? moduleName.substr(0, 255) : moduleName;
    emitRecord(out, THEADR, Fields().name(name).bytes);
    emitRecord(out, COMENT, comment386Contents());

    // Names: 1 = "" (overlay), 2 = "CODE", 3 = "DATA", then one per segment.
    std::vector<Bytes> names{Fields().name("").bytes, Fields().name("CODE").bytes, Fields().name("DATA").bytes};
    for (const Segment& s : segments) names.push_back(Fields().name(object.sections[s.section].name).bytes);
    appendSplit(out, LNAMES, {}, names);

    for (std::size_t k = 0; k < segments.size(); ++k) {
        const Segment& s = segments[k];
        Fields f;
        f.u8(segmentAttributes(s.alignment, CombinePublic, true)).u32(object.sections[s.section].size);
        f.index(uint32_t(k) + 4).index(s.code ? 2 : 3).index(1);
        emitRecord(out, SEGDEF, f.bytes);
    }

    std::vector<Bytes> extdefs;
    for (const std::string& e : externals) extdefs.push_back(Fields().name(e).index(0).bytes);
    appendSplit(out, EXTDEF, {}, extdefs);

    for (std::size_t k = 0; k < segments.size(); ++k) {
        std::vector<Bytes> entries;
        for (const Public& p : segments[k].publics)
            entries.push_back(Fields().name(p.name).u32(p.offset).index(0).bytes);
        appendSplit(out, PUBDEF, Fields().index(0).index(uint32_t(k) + 1).bytes, entries);
    }
    std::vector<Bytes> absoluteEntries;
    for (const Public& p : absolutes) absoluteEntries.push_back(Fields().name(p.name).u32(p.offset).index(0).bytes);
    appendSplit(out, PUBDEF, Fields().index(0).index(0).u16(0).bytes, absoluteEntries);

    for (std::size_t k = 0; k < segments.size(); ++k) {
        const Segment& s = segments[k];
        auto found = contents.find(s.section);
        if (found == contents.end()) continue;
        const Bytes& data = found->second;
        std::size_t next = 0;  // next fix-up
        for (uint32_t start = 0; start < data.size();) {
            uint32_t end = uint32_t(std::min<std::size_t>(data.size(), start + kMaxContents));
            // A relocated field never straddles two data records.
            for (std::size_t j = next; j < s.fixups.size() && s.fixups[j].offset < end; ++j)
                if (s.fixups[j].offset + 4 > end) end = s.fixups[j].offset;
            Fields led;
            led.index(uint32_t(k) + 1).u32(start).raw(data.data() + start, end - start);
            emitRecord(out, LEDATA, led.bytes);
            std::vector<Bytes> subrecords;
            for (; next < s.fixups.size() && s.fixups[next].offset < end; ++next)
                subrecords.push_back(fixupBytes(s.fixups[next], s.fixups[next].offset - start));
            appendSplit(out, FIXUPP, {}, subrecords);
            start = end;
        }
    }
    emitRecord(out, MODEND, Fields().u8(0).bytes);
    return out;
}

}  // namespace

Bytes convertElf(const Bytes& input, const std::string& inputName) {
    Converter c{input, readElf(input), {}, {}, {}, {}, {}, {}, {}};
    refusePositionIndependentCode(c.object);
    refuseUnsupportedHelpers(c.object);
    c.segments = chooseSegments(c.in, c.object, c.segmentOf);
    c.readSymbols();
    c.readAllRelocations();
    if (c.moduleName.empty()) c.moduleName = inputName;
    return c.write();
}

}  // namespace convert

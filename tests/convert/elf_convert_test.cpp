// ELF input: the records made from a small hand-built object, the
// alignment codes, the cutting of data records around relocated fields, the
// sections that are dropped, and every refusal.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <set>

#include "convert/compiler_helpers.h"
#include "format/omf.h"
#include "support.h"

using namespace convert_test;

namespace {

constexpr uint8_t LOCAL = 0, GLOBAL = 1, WEAK = 2;
constexpr uint8_t NOTYPE = 0, OBJECT = 1, FUNC = 2, FILE_ = 4;
// Reserved section numbers: a symbol carries them in place of a real section index when its value
// is absolute or it is still to be allocated as common storage.
constexpr uint16_t ABS = 0xFFF1, COMMON = 0xFFF2;
// R32 asks for the target's address plus the addend in the field; PC32 also subtracts the address
// of the field itself. PLT32 is expected to convert to the same kind of self-relative fixup as
// PC32.
constexpr uint32_t R32 = 1, PC32 = 2, PLT32 = 4;

// An OMF name is a length byte and then the characters, so name("") is a single zero byte, not
// nothing.
Bytes name(const std::string& s) { return format::omf::Fields().name(s).bytes; }

// call printf; mov eax, [.data + 4]; ret; and .data holding a pointer to helper.
ElfBuilder smallObject() {
    ElfBuilder e;
    // The call's field is bytes 1 to 4 and holds -4, the load's field is bytes 6 to 9 and holds 4,
    // and the ret is byte 10. That makes 11 bytes, the length the first segment record must show.
    uint32_t text = e.text(bytes({0xE8, 0xFC, 0xFF, 0xFF, 0xFF, 0xA1, 0x04, 0, 0, 0, 0xC3}));
    uint32_t data = e.data(bytes({1, 2, 3, 4, 0, 0, 0, 0}));
    uint32_t bss = e.bss(8, 8);
    e.symbol("t.c", 0, LOCAL, FILE_, ABS);
    e.sectionSymbol(text);
    uint32_t dataSym = e.sectionSymbol(data);
    e.symbol("main", 0, GLOBAL, FUNC, uint16_t(text));
    // Points at the ret at offset 10. The symbol is weak, yet the expected records list it beside
    // main as an ordinary public.
    uint32_t helper = e.symbol("helper", 10, WEAK, FUNC, uint16_t(text));
    uint32_t printfSym = e.symbol("printf", 0, GLOBAL, NOTYPE, 0);
    // No relocation uses this symbol, so it must not turn up among the externals.
    e.symbol("unused", 0, GLOBAL, NOTYPE, 0);
    e.symbol("LIMIT", 0x1234, GLOBAL, NOTYPE, ABS);
    e.symbol("buf", 0, GLOBAL, OBJECT, uint16_t(bss));
    // Relocation offsets name the field, not the instruction: the call starts at 0 but its field
    // at 1, the load at 5 but its field at 6.
    e.relocate(text, 1, PC32, printfSym);
    e.relocate(text, 6, R32, dataSym);
    e.relocate(data, 4, R32, helper);
    return e;
}

// Returns the text the converter exits with, or "(converted)" when it accepts the input, so a
// missing refusal shows up as a failed search for the message. Exceptions of other types pass
// through and fail the test.
std::string refusal(const Bytes& input) {
    try {
        convert::convertObject(input, "in.o");
    } catch (const dos::ProgramExit& e) {
        return e.text;
    }
    return "(converted)";
}

}  // namespace

TEST(ElfConvert, SmallObjectGivesExactRecords) {
    std::vector<Record> r = records(converted(smallObject().build(), "in.o"));
    // Indices count from 1. In the name list "" is 1, CODE 2, DATA 3 and .text 4, so the segment
    // record ending in 4, 2, 1 means .text, class CODE, empty overlay name. Each 0x9C record
    // belongs to the 0xA0 record before it. In a fixup, 0x94 or 0xD4 begins a self-relative or a
    // segment-relative one, and 0x50 or 0x52 says that the next byte is a segment or an external
    // index.
    std::vector<Record> expected = {
        {0x80, name("t.c")},
        {0x88, bytes({0, 0, '8', '0', '3', '8', '6'})},
        {0x96, concat({name(""), name("CODE"), name("DATA"), name(".text"), name(".data"), name(".bss")})},
        {0x98, concat({bytes({0x69}), le32(11), bytes({4, 2, 1})})},  // paragraph, public, 32-bit
        {0x98, concat({bytes({0xA9}), le32(8), bytes({5, 3, 1})})},   // double word
        {0x98, concat({bytes({0x69}), le32(8), bytes({6, 3, 1})})},   // 8 rounds up to paragraph
        {0x8C, concat({name("printf"), bytes({0})})},                 // only the used external
        {0x90, concat({bytes({0, 1}), name("main"), le32(0), bytes({0}), name("helper"), le32(10), bytes({0})})},
        {0x90, concat({bytes({0, 3}), name("buf"), le32(0), bytes({0})})},
        {0x90, concat({bytes({0, 0, 0, 0}), name("LIMIT"), le32(0x1234), bytes({0})})},
        {0xA0, concat({bytes({1}), le32(0), bytes({0xE8, 0xFC, 0xFF, 0xFF, 0xFF, 0xA1, 0x04, 0, 0, 0, 0xC3})})},
        // Self-relative to external 1 with displacement A + 4 = 0; segment-relative
        // to segment 2 with displacement 0 (the addend 4 stays in the field).
        {0x9C, concat({bytes({0x94, 0x01, 0x52, 1}), le32(0), bytes({0xD4, 0x06, 0x50, 2}), le32(0)})},
        {0xA0, concat({bytes({2}), le32(0), bytes({1, 2, 3, 4, 0, 0, 0, 0})})},
        {0x9C, concat({bytes({0xD4, 0x04, 0x50, 1}), le32(10)})},  // helper: segment 1 + 10
        {0x8A, bytes({0})},
    };
    // Stops the test on a different count, since the loop would otherwise index past the end of
    // the shorter list.
    ASSERT_EQ(r.size(), expected.size());
    for (std::size_t i = 0; i < r.size(); ++i) {
        EXPECT_EQ(r[i].type, expected[i].type) << "record " << i;
        EXPECT_EQ(r[i].contents, expected[i].contents) << "record " << i;
    }
}

TEST(ElfConvert, SelfRelativeDisplacementCarriesSymbolOffsetAndAddend) {
    // A call to a local function at .text offset 0x20 from offset 1, and a
    // PLT32 call whose field holds an unusual addend (-8).
    ElfBuilder e;
    // The code is 0x30 bytes long so that offset 0x20, where the local function sits, lies inside
    // the section.
    Bytes code(0x30, 0x90);
    // Little-endian -4, the usual addend of a call: the processor counts from the end of the
    // 4-byte field, the relocation from its start.
    code[1] = 0xFC, code[2] = code[3] = code[4] = 0xFF;
    code[6] = 0xF8, code[7] = code[8] = code[9] = 0xFF;
    uint32_t text = e.text(code);
    uint32_t local = e.symbol("local", 0x20, LOCAL, FUNC, uint16_t(text));
    uint32_t ext = e.symbol("far", 0, GLOBAL, NOTYPE, 0);
    e.relocate(text, 1, PC32, local);
    e.relocate(text, 6, PLT32, ext);
    std::vector<Record> r = records(converted(e.build(), "in.o"));
    ASSERT_GE(r.size(), 2u);
    // The last record ends the module, so the fixups are in the one before it. The displacement is
    // symbol offset + addend + 4: 0x20 - 4 + 4 = 0x20 for the local call and 0 - 8 + 4 = -4, or
    // 0xFFFFFFFC, for the external one.
    EXPECT_EQ(r[r.size() - 2].contents,
              concat({bytes({0x94, 0x01, 0x50, 1}), le32(0x20), bytes({0x94, 0x06, 0x52, 1}), le32(0xFFFFFFFC)}));
}

TEST(ElfConvert, AlignmentCodes) {
    struct Case {
        uint32_t align;
        // An alignment without a code of its own takes the next larger one: 3 becomes 4, 8 becomes
        // 16, 32 becomes 256 and 512 becomes 4096. ELF treats 0 and 1 alike as no constraint.
        uint8_t code;
    } cases[] = {{0, 1}, {1, 1}, {2, 2}, {3, 5}, {4, 5}, {8, 3}, {16, 3}, {32, 4}, {256, 4}, {512, 6}, {4096, 6}};
    for (const Case& c : cases) {
        ElfBuilder e;
        e.section(".data", 1, 3, bytes({1}), c.align);
        std::vector<Record> r = records(converted(e.build(), "in.o"));
        // The segment record comes fourth, after the module name, the comment and the name list.
        ASSERT_GT(r.size(), 3u);
        EXPECT_EQ(r[3].type, 0x98);
        // The alignment code fills the top three bits of the attribute byte. Alignment 4 has code
        // 5, and 5 << 5 | 9 is 0xA9.
        EXPECT_EQ(r[3].contents[0], uint8_t(c.code << 5 | 9)) << "alignment " << c.align;
    }
    ElfBuilder e;
    // 4096 is the largest alignment that has a code, so the next power of two must be refused and
    // the message must give the number.
    e.section(".data", 1, 3, bytes({1}), 8192);
    EXPECT_NE(refusal(e.build()).find("alignment 8192"), std::string::npos);
}

TEST(ElfConvert, DataRecordsHoldAtMost1024BytesAndNeverSplitAField) {
    ElfBuilder e;
    uint32_t data = e.data(Bytes(3000, 0x11));
    uint32_t sym = e.sectionSymbol(data);
    // The fields at 1022 and 2044 are placed to straddle a cut. A full first record would end at
    // 1024, inside the field at 1022 to 1025, so it has to stop at 1022. The second could reach
    // 2046, inside the field at 2044, and stops there. The last holds the remaining 956 bytes.
    for (uint32_t offset : {0u, 1022u, 2044u, 2996u}) e.relocate(data, offset, R32, sym);
    std::vector<Record> r = records(converted(e.build(), "in.o"));
    std::vector<std::pair<uint32_t, std::size_t>> pieces;  // offset, length of each LEDATA
    // One list for each data record, empty when no fixup record follows it.
    std::vector<std::vector<uint32_t>> fixupOffsets;
    for (const Record& rec : r) {
        if (rec.type == 0xA0) {
            // A segment index of one byte and a 4-byte offset come before the data, hence the 5.
            pieces.push_back({u32(rec.contents, 1), rec.contents.size() - 5});
            fixupOffsets.emplace_back();
        } else if (rec.type == 0x9C) {
            // A fixup record applies to the data record before it and would have no meaning ahead
            // of the first one.
            ASSERT_FALSE(fixupOffsets.empty());
            // Each fixup here takes 8 bytes: two for location, one for method, one for index and
            // four for displacement. The offset has ten bits, the upper two in the first byte: 952
            // is 3 << 8 | 0xB8. It counts from the start of its data record, so the field at 2996
            // gives 2996 - 2044 = 952.
            for (std::size_t at = 0; at < rec.contents.size(); at += 8)
                fixupOffsets.back().push_back((rec.contents[at] & 3u) << 8 | rec.contents[at + 1]);
        }
    }
    std::vector<std::pair<uint32_t, std::size_t>> expectedPieces = {{0, 1022}, {1022, 1022}, {2044, 956}};
    EXPECT_EQ(pieces, expectedPieces);
    std::vector<std::vector<uint32_t>> expectedFixups = {{0}, {0}, {0, 952}};
    EXPECT_EQ(fixupOffsets, expectedFixups);
}

TEST(ElfConvert, SectionsThatAreNotLoadedAreDropped) {
    ElfBuilder e;
    uint32_t text = e.text(bytes({0xC3}));
    e.section(".comment", 1, 0x30, bytes({'G', 'C', 'C', 0}));
    e.section(".note.GNU-stack", 1, 0, {});
    // This section and .eh_frame carry the allocate flag (2), unlike .comment or the debug
    // sections, and must be dropped all the same.
    e.section(".note.gnu.property", 7, 2, Bytes(12, 0), 4);
    uint32_t eh = e.section(".eh_frame", 1, 2, Bytes(8, 0), 4);
    uint32_t debug = e.section(".debug_info", 1, 0, Bytes(8, 0));
    uint32_t macros = e.section(".debug_macro", 1, 0, Bytes(8, 0));
    e.section(".group", 17, 0, concat({le32(1), le32(macros)}), 4);  // gcc -g3 puts its macro tables in groups
    uint32_t textSym = e.sectionSymbol(text);
    // Relocations of dropped sections have to go with them; a fixup left over would be applied to
    // some other section's data.
    e.relocate(eh, 0, PC32, textSym);
    e.relocate(debug, 0, R32, textSym);
    std::vector<Record> r = records(converted(e.build(), "src/in.o"));
    ASSERT_GE(r.size(), 3u);
    EXPECT_EQ(r[0].contents, name("src/in.o"));  // no file symbol: the input name
    EXPECT_EQ(r[2].contents, concat({name(""), name("CODE"), name("DATA"), name(".text")}));
    int segdefs = 0, fixupps = 0;
    for (const Record& rec : r) segdefs += rec.type == 0x98, fixupps += rec.type == 0x9C;
    EXPECT_EQ(segdefs, 1);
    EXPECT_EQ(fixupps, 0);
}

// An absolute value is known at conversion, so it goes straight into the data and needs no fixup:
// the field's 2 plus 0x1000 gives 0x1002.
TEST(ElfConvert, AbsoluteSymbolValueIsAddedToTheField) {
    ElfBuilder e;
    uint32_t data = e.data(bytes({2, 0, 0, 0}));
    uint32_t limit = e.symbol("LIMIT", 0x1000, LOCAL, NOTYPE, ABS);
    e.relocate(data, 0, R32, limit);
    e.relocate(data, 0, 0, limit);  // R_386_NONE: ignored
    std::vector<Record> r = records(converted(e.build(), "in.o"));
    for (const Record& rec : r) EXPECT_NE(rec.type, 0x9C);
    ASSERT_GE(r.size(), 2u);
    EXPECT_EQ(r[r.size() - 2].contents, concat({bytes({1}), le32(0), le32(0x1002)}));
}

TEST(ElfConvert, RefusalsNameWhatToChange) {
    using Edit = std::function<void(ElfBuilder&)>;
    // Puts 16 bytes of code in place before the case's own edit. This .text is section 1, which is
    // why the cases pass 1 to relocate and sectionSymbol. A 4-byte field at offset 13 would end at
    // 17, one byte too far.
    auto withText = [](const Edit& more) {
        return [more](ElfBuilder& e) {
            e.text(Bytes(16, 0x90));
            more(e);
        };
    };
    struct Case {
        const char* what;
        Edit edit;
        const char* message;
    } cases[] = {
        {"common", withText([](ElfBuilder& e) { e.symbol("c", 4, GLOBAL, OBJECT, COMMON); }), "-fno-common"},
        {"tls section", [](ElfBuilder& e) { e.section(".tbss", 8, 0x403, {}, 4); }, "thread-local"},
        {"tls symbol", withText([](ElfBuilder& e) { e.symbol("t", 0, GLOBAL, 6, 1); }), "thread-local"},
        {"group", withText([](ElfBuilder& e) { e.section(".group", 17, 0, le32(1), 4); }), "-fno-pic"},
        {"group with code", withText([](ElfBuilder& e) {
             // The first word of a group holds its flags and the next its member, here section 1,
             // the code itself. A group around a debug section, as in the test of dropped
             // sections, is accepted.
             e.section(".group", 17, 0, concat({le32(1), le32(1)}), 4);
         }),
         "-fno-pic"},
        {"ctors", [](ElfBuilder& e) { e.section(".init_array", 14, 3, Bytes(4, 0), 4); }, "constructors"},
        {"gotoff", withText([](ElfBuilder& e) { e.relocate(1, 4, 9, e.sectionSymbol(1)); }),
         "R_386_GOTOFF in .text at offset 0x4 is not supported; compile with -fno-pic"},
        {"gotpc", withText([](ElfBuilder& e) { e.relocate(1, 4, 10, e.sectionSymbol(1)); }), "R_386_GOTPC"},
        {"got32x", withText([](ElfBuilder& e) { e.relocate(1, 4, 43, e.sectionSymbol(1)); }), "R_386_GOT32X"},
        {"tls reloc", withText([](ElfBuilder& e) { e.relocate(1, 4, 17, e.sectionSymbol(1)); }), "R_386_TLS_LE"},
        {"16-bit", withText([](ElfBuilder& e) { e.relocate(1, 4, 20, e.sectionSymbol(1)); }), "R_386_16 in .text"},
        {"pc8", withText([](ElfBuilder& e) { e.relocate(1, 4, 23, e.sectionSymbol(1)); }), "R_386_PC8"},
        {"unknown type", withText([](ElfBuilder& e) { e.relocate(1, 4, 200, e.sectionSymbol(1)); }),
         "relocation type 200"},
        {"rela", withText([](ElfBuilder& e) {
             // Section type 4 is RELA, where addends stand in the relocation entries instead of
             // the fields. The relocation itself is an ordinary one, so the section type alone
             // must cause the refusal.
             e.relocationSectionType = 4;
             e.relocate(1, 4, 1, e.sectionSymbol(1));
         }),
         "RELA"},
        {"dropped target", withText([](ElfBuilder& e) {
             uint32_t debug = e.section(".debug_str", 1, 0, Bytes(4, 0));
             e.relocate(1, 4, R32, e.sectionSymbol(debug));
         }),
         "refers to section .debug_str, which is not loaded"},
        {"past section end", withText([](ElfBuilder& e) { e.relocate(1, 13, R32, e.sectionSymbol(1)); }),
         "past the end of the section"},
        {"overlap", withText([](ElfBuilder& e) {
             // The two fields cover bytes 4 to 7 and 6 to 9, so they share two bytes.
             e.relocate(1, 4, R32, e.sectionSymbol(1));
             e.relocate(1, 6, R32, 1);
         }),
         "overlap"},
        {"in bss", [](ElfBuilder& e) { e.relocate(e.bss(8), 0, R32, e.sectionSymbol(1)); }, "without contents"},
        {"pc to absolute", withText([](ElfBuilder& e) { e.relocate(1, 4, PC32, e.symbol("A", 5, LOCAL, 0, ABS)); }),
         "absolute symbol A"},
        {"pc code to data", withText([](ElfBuilder& e) {
             // The distance between code and data is not known at conversion, and the message must
             // name that pair.
             uint32_t d = e.data(Bytes(4, 0));
             e.relocate(1, 4, PC32, e.sectionSymbol(d));
         }),
         "between code and data"},
        {"symbol 0", withText([](ElfBuilder& e) { e.relocate(1, 4, R32, 0); }), "refers to no symbol"},
        {"symbol out of range", withText([](ElfBuilder& e) { e.relocate(1, 4, R32, 99); }), "outside the symbol table"},
        {"symbol section out of range", withText([](ElfBuilder& e) { e.symbol("s", 0, GLOBAL, 0, 77); }),
         "outside the section table"},
        {"global in dropped section", withText([](ElfBuilder& e) {
             e.symbol("d", 0, GLOBAL, 0, uint16_t(e.section(".debug_x", 1, 0, Bytes(4, 0))));
         }),
         "not loaded"},
        {"64-bit", [](ElfBuilder& e) { e.machine = 62; }, "not i386; compile with -m32"},
        {"executable", [](ElfBuilder& e) { e.fileType = 2; }, "not a relocatable object"},
    };
    for (const Case& c : cases) {
        ElfBuilder e;
        c.edit(e);
        EXPECT_NE(refusal(e.build()).find(c.message), std::string::npos) << c.what << ": " << refusal(e.build());
    }
}

// A call to a compiler helper nothing in the kit defines is refused with the
// option that avoids it; the helpers of the kit's runtime and ordinary
// imports that only look alike convert.
TEST(ElfConvert, CompilerHelpersTheKitLacksAreRefusedWithAdvice) {
    // Builds a single call to an undefined symbol, so the callee's name is all that differs
    // between the cases.
    auto convertCalling = [](const std::string& callee) {
        ElfBuilder e;
        uint32_t text = e.text(bytes({0xE8, 0xFC, 0xFF, 0xFF, 0xFF, 0xC3}));
        e.relocate(text, 1, PC32, e.symbol(callee, 0, GLOBAL, NOTYPE, 0));
        return refusal(e.build());
    };
    // The last entries guard against loose matching: mcount2 and __stack_chk_failed merely begin
    // like refused names, and __Divdi3 differs in case. They must convert as ordinary imports.
    struct Case {
        const char* callee;
        const char* message;  // nullptr: converts
    } cases[] = {
        {"__stack_chk_fail",
         "__stack_chk_fail is a compiler helper that nothing in the kit defines (the stack "
         "protector's check; compile with -fno-stack-protector)"},
        {"__stack_chk_fail_local", "-fno-stack-protector"},
        {"__stack_chk_guard", "-fno-stack-protector"},
        {"__x86.get_pc_thunk.bx", "compile with -fno-pic"},
        {"mcount", "compile without -pg"},
        {"__fentry__", "compile without -pg"},
        {"__cyg_profile_func_enter", "-finstrument-functions"},
        {"__asan_report_load4", "-fsanitize"},
        {"__ubsan_handle_add_overflow", "-fsanitize"},
        {"__gcov_merge_add", "--coverage"},
        {"__atomic_load_8", "atomics of at most 4 bytes"},
        {"__mulvsi3",
         "__mulvsi3 is a compiler helper that nothing in the kit defines (it is not among "
         "the helpers of the kit's runtime HLMRT.OBJ)"},
        {"__divdc3", "not among the helpers"},
        {"__muldc3", "not among the helpers"},
        {"__fixunsdfdi", "not among the helpers"},
        {"__udivdi3", nullptr},
        {"__popcountsi2", nullptr},
        {"__powidf2", nullptr},
        {"__powisf2", nullptr},
        {"__divmoddi4", nullptr},
        {"memcpy", nullptr},
        {"memcmp", nullptr},
        {"printf", nullptr},
        {"__my_di", nullptr},
        {"__Divdi3", nullptr},
        {"mcount2", nullptr},
        {"__stack_chk_failed", nullptr},
    };
    for (const Case& c : cases) {
        std::string result = convertCalling(c.callee);
        if (c.message)
            EXPECT_NE(result.find(c.message), std::string::npos) << c.callee << ": " << result;
        else
            EXPECT_EQ(result, "(converted)") << c.callee;
    }
}

TEST(ElfConvert, DamagedTablesAreRefused) {
    Bytes good = smallObject().build();
    // The offset of the section header table is stored at byte 32 of the ELF header.
    uint32_t shoff = u32(good, 32);
    auto patched = [&](std::size_t at, std::initializer_list<int> values) {
        // Each case damages its own copy, so the cases stay independent of each other. The at()
        // below throws if an offset misses the file.
        Bytes b = good;
        std::size_t k = at;
        for (int v : values) b.at(k++) = uint8_t(v);
        return b;
    };
    // A section header has 40 bytes. The fields used below are 0 for the name, 16 for the file
    // offset, 20 for the size and 36 for the entry size; shdr(1, 20) is thus the size of .text.
    auto shdr = [&](int index, int field) { return shoff + 40u * index + field; };
    struct Case {
        const char* what;
        Bytes input;
        const char* message;
    } cases[] = {
        {"truncated header", Bytes(good.begin(), good.begin() + 30), "ELF header truncated"},
        {"table past end", Bytes(good.begin(), good.end() - 10), "runs past the end of the file"},
        {"32-bit class", patched(4, {2}), "not a 32-bit ELF object"},
        {"section outside", patched(shdr(1, 20), {0xFF, 0xFF, 0xFF, 0x7F}), "lies outside the file"},
        {"section over header", patched(shdr(1, 16), {0, 0, 0, 0}), "overlaps the ELF header"},
        {"table over header", patched(32, {8, 0, 0, 0}), "overlaps the ELF header"},
        {"name outside", patched(shdr(1, 0), {0xFF, 0xFF, 0, 0}), "outside its string table"},
        {"bad shstrndx", patched(50, {1, 0}), "not a string table"},
        {"bad symbol entry size", patched(shdr(4, 36), {12}), "not 16"},
    };
    for (const Case& c : cases)
        EXPECT_NE(refusal(c.input).find(c.message), std::string::npos) << c.what << ": " << refusal(c.input);
}

#ifdef HLMRT_OBJ_PATH
// The converter's list of the runtime's helpers and the publics of the
// runtime object as built agree both ways: a helper the object lacks would
// pass the converter and fail the link, one the list lacks would be refused
// although the kit defines it.
TEST(ElfConvert, TheRuntimeHelperListIsWhatHlmrtObjDefines) {
    namespace omf = format::omf;
    std::ifstream in(HLMRT_OBJ_PATH, std::ios::binary);
    ASSERT_TRUE(in) << HLMRT_OBJ_PATH;
    Bytes object((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::set<std::string> publics;
    for (const Record& r : records(object)) {
        if (r.type != omf::PUBDEF) continue;
        const uint8_t* at = r.contents.data();
        const uint8_t* end = at + r.contents.size();
        // An index takes one or two bytes, which its first byte decides, so the size has to be
        // asked for each time.
        at += omf::indexSize(*at);  // group
        uint32_t segment = omf::getIndex(at);
        at += omf::indexSize(*at);
        // A frame number is present just when the segment index is 0, as for LIMIT in the small
        // object. Without this step its two bytes would be read as the start of a name.
        if (segment == 0) at += 2;  // frame number
        while (at < end) {
            std::string name(reinterpret_cast<const char*>(at + 1), at[0]);
            // at[0] is the length byte: for a name of 4 characters this moves on by 1 + 4 + 4 = 9
            // bytes, to the type index.
            at += 1 + at[0] + 4;        // name, 32-bit offset
            at += omf::indexSize(*at);  // type
            publics.insert(name);
        }
    }
    // Comparing as sets leaves the order of the list free, while a name missing on either side
    // fails the test.
    std::set<std::string> listed(std::begin(convert::kRuntimeHelpers), std::end(convert::kRuntimeHelpers));
    EXPECT_EQ(publics, listed);
}
#endif

// The link tables in-process: layoutOrder with alignment raising, symbols
// and their diagnostics, groups, end symbols and symbol resolution.
#include <gtest/gtest.h>

#include "run_helpers.h"

using namespace linker;
using run_helpers::exitStatusOf;

namespace {

// Attribute byte: alignment in bits 7-5, combine type in bits 4-2.
uint8_t attributes(uint8_t alignment, uint8_t combine) { return uint8_t(alignment << 5 | combine << 2); }

struct LinkTables : ::testing::Test {
    dos::CapturedConsole captured;
    LinkRun run;
    InputFile* a = nullptr;
    InputFile* b = nullptr;
    InputFile* c = nullptr;
    void SetUp() override {
        run.console = &captured.console;
        startStorage(run);
        a = addInputFile(run, "A.OBJ");
        b = addInputFile(run, "B.OBJ");
        c = addInputFile(run, "C.OBJ");
        // Only A.OBJ gets a module name; the report on a doubly defined public prints it as
        // "A.OBJ(a.c)".
        a->moduleName = "a.c";
    }
    Segment* segment(InputFile* file, const char* name, const char* className, uint8_t align, uint8_t combine,
                     uint32_t length = 16) {
        // For example, word alignment (2) with combine type 2 gives 2 << 5 | 2 << 2 = 0x48. The
        // kind follows from the class name alone: "CODE" gives Code, while every other class, BSS
        // and STACK included, gives Data.
        return addSegment(run, attributes(align, combine), length, keepText(run, name), keepText(run, className),
                          std::string_view(className) == "CODE" ? Code : Data, *file);
    }
    // Returns the segments in link order. The list is walked from both ends and the two results
    // must agree, so each test that asks for the order also checks the previous links and
    // lastSegment.
    std::vector<Segment*> order() const {
        std::vector<Segment*> segments;
        for (Segment* s = run.firstSegment; s; s = s->next) segments.push_back(s);
        std::vector<Segment*> backwards;
        for (Segment* s = run.lastSegment; s; s = s->previous) backwards.insert(backwards.begin(), s);
        EXPECT_EQ(segments, backwards);
        return segments;
    }
};

}  // namespace

TEST_F(LinkTables, PublicContributionsFormOneRunWithTheStricterAlignment) {
    Segment* text1 = segment(a, "_TEXT", "CODE", 2, 2);  // word
    Segment* data1 = segment(a, "_DATA", "DATA", 5, 2);
    Segment* text2 = segment(b, "_TEXT", "CODE", 5, 2);  // double word
    // data1 was added between the two _TEXT segments, yet text2 is linked directly behind text1: a
    // public segment goes to the end of the run that shares its name, class and combine type.
    EXPECT_EQ(order(), (std::vector<Segment*>{text1, text2, data1}));
    // text1 was added as word (2) and now reads 5, so a stricter newcomer also raises the members
    // already in the run.
    EXPECT_EQ(segmentAlignment(text1->attributes), 5);
    EXPECT_EQ(segmentAlignment(text2->attributes), 5);
    // The ranking is not numeric: paragraph (3) is stricter than dword (5).
    Segment* text3 = segment(c, "_TEXT", "CODE", 3, 2);
    EXPECT_EQ(segmentAlignment(text1->attributes), 3);
    Segment* text4 = segment(c, "_TEXT", "CODE", 5, 2);
    // A dword joining a paragraph run must not loosen it: text1 stays at 3 although 5 is the
    // larger number.
    EXPECT_EQ(segmentAlignment(text1->attributes), 3);
    EXPECT_EQ(order(), (std::vector<Segment*>{text1, text2, text3, text4, data1}));
    // A file's own table keeps the order in which the file added its segments, whatever their
    // place in the link order.
    EXPECT_EQ(a->segmentTable, (std::vector<Segment*>{text1, data1}));
    EXPECT_EQ(c->segmentCount, 2);
}

TEST_F(LinkTables, PrivateSegmentsAndNewClassesGoToTheEndOfTheirBlock) {
    Segment* d1 = segment(a, "D1", "DATA", 1, 2);
    Segment* code = segment(a, "_TEXT", "CODE", 1, 2);
    Segment* d2 = segment(a, "D2", "DATA", 1, 2);
    Segment* priv = segment(b, "D1", "DATA", 1, 0);  // private: never joins the run of D1
    Segment* d3 = segment(b, "D3", "DATA", 1, 2);
    Segment* d1b = segment(b, "D1", "DATA", 1, 2);    // joins D1's run, before D2
    Segment* other = segment(b, "D1", "DATA", 1, 4);  // another combine type: a new run
    Segment* bss = segment(c, "_BSS", "BSS", 1, 2);
    Segment* code2 = segment(c, "_TEXT2", "CODE", 1, 2);
    // Classes form blocks in order of first appearance: DATA, CODE, BSS. A later segment still
    // enters the block of its class, so d2 precedes code although it was added after it, and code2
    // precedes bss.
    EXPECT_EQ(order(), (std::vector<Segment*>{d1, d1b, d2, priv, d3, other, code, code2, bss}));
}

TEST_F(LinkTables, SymbolsPublicsAndExternals) {
    // A name referenced from two files gives one shared symbol, which is entered in the external
    // table of each of them.
    Symbol* ext = referenceExternal(run, "_puts", *a);
    EXPECT_EQ(referenceExternal(run, "_puts", *b), ext);
    EXPECT_EQ(a->externalTable, std::vector<Symbol*>{ext});
    EXPECT_EQ(b->externalTable, std::vector<Symbol*>{ext});
    EXPECT_EQ(ext->state, Undefined);

    Segment* text = segment(a, "_TEXT", "CODE", 1, 2);
    // The file position is what the error text further down shows in hexadecimal, as "2Ah".
    a->position = 0x2A;
    definePublic(run, "_puts", text, 8, *a);
    EXPECT_EQ(ext->state, Public);
    EXPECT_EQ(ext->segment, text);
    EXPECT_EQ(ext->module, a);
    definePublic(run, "_puts", nullptr, 99, *a);  // the first definition stays
    EXPECT_EQ(ext->value, 8u);
    EXPECT_EQ(run.exitStatus, 7);
    // The whole output is compared, so this also shows that the first definition of the already
    // referenced name reported nothing.
    EXPECT_EQ(captured.out(), "\r\nERROR: Public _puts multiply defined.\r\n\tA.OBJ(a.c) 2Ah\r\n");

    // Case counts; the list is newest first and doubly linked.
    Symbol* upper = addSymbol(run, "_PUTS");
    EXPECT_NE(findSymbol(run, "_PUTS"), findSymbol(run, "_puts"));
    EXPECT_EQ(run.firstSymbol, upper);
    EXPECT_EQ(run.lastSymbol, ext);
    EXPECT_EQ(upper->next, ext);
    EXPECT_EQ(ext->previous, upper);
    // A lookup that fails gives null.
    EXPECT_EQ(findSymbol(run, "none"), nullptr);
}

// The symbol index set aside for the link pass and made again (sorted by
// first slot, runs wrapping past the table's end): every name finds its
// own symbol again, and a name never added finds none.
TEST_F(LinkTables, SymbolIndexMadeAgainFindsEverySymbol) {
    // Names whose first slot is the last of a 64-slot table, so that their
    // run continues from slot 0.
    std::vector<std::string> last;
    // The mask keeps the low six bits of the hash, so 63 is the last slot. w0, w1 and so on are
    // tried until four names qualify.
    for (int i = 0; last.size() < 4; ++i)
        if ((nameHash("w" + std::to_string(i)) & 63) == 63) last.push_back("w" + std::to_string(i));
    for (int symbols : {1, 20, 31, 3000}) {
        LinkRun fresh;
        InputFile* file = addInputFile(fresh, "A.OBJ");
        std::vector<std::string> names = last;
        // A run of one symbol uses only the first of the four slot-63 names. The larger runs take
        // all four and are filled up below.
        names.resize(std::min<std::size_t>(names.size(), symbols));
        // The filler names are s0, s7919, s15838 and so on. All are distinct, and "s1" is never
        // among them, which the failed lookup below relies on.
        for (int i = 0; names.size() < std::size_t(symbols); ++i) names.push_back("s" + std::to_string(i * 7919));
        std::vector<Symbol*> made;
        for (const std::string& name : names) made.push_back(referenceExternal(fresh, name, *file));
        setSymbolIndexAside(fresh);
        // While the index is set aside, even an existing name is not found, so lookups must wait
        // for restoreSymbolIndex.
        EXPECT_EQ(findSymbol(fresh, names[0]), nullptr) << symbols;
        restoreSymbolIndex(fresh);
        for (std::size_t i = 0; i < names.size(); ++i)
            ASSERT_EQ(findSymbol(fresh, names[i]), made[i]) << symbols << " " << names[i];
        EXPECT_EQ(findSymbol(fresh, "s1"), nullptr) << symbols;
        // Still an index one can add to.
        Symbol* later = addSymbol(fresh, "later");
        EXPECT_EQ(findSymbol(fresh, "later"), later) << symbols;
    }
}

TEST_F(LinkTables, GroupsAndTheirKinds) {
    Segment* code = segment(a, "_TEXT", "CODE", 1, 2);
    Segment* data = segment(a, "_DATA", "DATA", 1, 2);
    Group* dgroup = findOrAddGroup(run, keepText(run, "DGROUP"));
    Group* mixed = findOrAddGroup(run, keepText(run, "MIXED"));
    EXPECT_EQ(findOrAddGroup(run, "DGROUP"), dgroup);
    // New groups go to the front of the list.
    EXPECT_EQ(run.groups, mixed);
    addGroupMember(run, *dgroup, *data);
    // Adding the same segment a second time must leave the member count at 1.
    addGroupMember(run, *dgroup, *data);
    EXPECT_EQ(dgroup->segmentCount, 1);
    addGroupMember(run, *mixed, *code);
    addGroupMember(run, *mixed, *data);
    checkGroups(run);
    EXPECT_EQ(mixed->kind, Code);
    EXPECT_EQ(dgroup->kind, Data);
    // DGROUP, whose only member is a data segment, adds no warning of its own.
    EXPECT_EQ(run.warningCount, 1);
    EXPECT_EQ(captured.out(), "\r\nWARNING: Group MIXED contains segments of both data and code type.\r\n");
    findOrAddGroup(run, keepText(run, "EMPTY"));
    // A group without members ends the run with status 50, unlike the mixed group, which only
    // warns.
    EXPECT_EQ(exitStatusOf([&] { checkGroups(run); }), 50);
    // The message is searched for instead of comparing everything, so other output, such as the
    // warning about MIXED, does not matter here.
    EXPECT_NE(captured.out().find("\r\nFATAL: Group EMPTY has no segments\r\n"), std::string::npos);
}

TEST_F(LinkTables, EndSymbolsTakeTheEndOfTheLastDataSegment) {
    segment(a, "_DATA", "DATA", 1, 2, 10);
    Segment* bss = segment(a, "_BSS", "BSS", 1, 2, 6);
    // _TEXT is the last segment in the list, so the end symbols must look for the last segment of
    // kind Data and not simply take lastSegment.
    segment(a, "_TEXT", "CODE", 1, 2, 100);
    Symbol* end = referenceExternal(run, "_end", *b);
    Symbol* edata = referenceExternal(run, "_edata", *b);
    Symbol* other = referenceExternal(run, "_other", *b);
    // Both symbols must get the length from before the segment grows: each is 6, and _BSS then
    // becomes 6 + 4 = 10. Reading the grown length for the second symbol would give it 10.
    defineEndSymbols(run);
    for (Symbol* s : {end, edata}) {
        EXPECT_EQ(s->state, Public);
        EXPECT_EQ(s->segment, bss);
        EXPECT_EQ(s->value, 6u);
        EXPECT_EQ(s->module, a);  // the first input file
    }
    EXPECT_EQ(bss->length, 10u);  // 4 added once
    EXPECT_EQ(other->state, Undefined);
}

TEST_F(LinkTables, EndSymbolsWithoutDataSegmentStayUnresolved) {
    segment(a, "_TEXT", "CODE", 1, 2, 100);
    Symbol* end = referenceExternal(run, "_end", *a);
    defineEndSymbols(run);
    // Without a data segment there is no end to take, so _end stays undefined and resolveSymbols
    // reports it like any other missing name.
    EXPECT_EQ(end->state, Undefined);
    resolveSymbols(run);
    EXPECT_EQ(captured.out(), "\r\nERROR: Unresolved external _end.\r\n");
}

TEST_F(LinkTables, ResolveAgainstSegmentsAndImports) {
    Segment* text = segment(a, "_TEXT", "CODE", 1, 2);
    text->start = 0x100;
    definePublic(run, "_main", text, 0x10, *a);
    definePublic(run, "ABSVAL", nullptr, 0x1234, *a);
    addImportName(run, "Foo");
    ImportName* printfImport = addImportName(run, "printf");
    ImportName* defined = addImportName(run, "_main");
    Symbol* printfSymbol = referenceExternal(run, "printf", *b);
    referenceExternal(run, "FOO", *b);  // matches the import Foo only in case
    resolveSymbols(run);
    Symbol* main = findSymbol(run, "_main");
    // Resolution turns the offset within the segment into one within the image: 0x100 + 0x10 =
    // 0x110.
    EXPECT_EQ(main->value, 0x110u);
    EXPECT_EQ(main->kind, Code);
    EXPECT_EQ(main->state, Public);  // defined, not bound to the import of its name
    EXPECT_EQ(main->module, a);
    (void)defined;
    Symbol* abs = findSymbol(run, "ABSVAL");
    // A public without a segment becomes Absolute and keeps its value, as there is no start to
    // add.
    EXPECT_EQ(abs->kind, Absolute);
    EXPECT_EQ(abs->value, 0x1234u);
    EXPECT_EQ(printfSymbol->state, Imported);
    EXPECT_EQ(printfSymbol->import, printfImport);
    EXPECT_EQ(findSymbol(run, "FOO")->state, Undefined);
    // An unresolved external counts as an error but leaves the exit status at 0, whereas a doubly
    // defined public sets it to 7.
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.errorCount, 1);
    EXPECT_EQ(captured.out(), "\r\nERROR: Unresolved external FOO.\r\n");
}

TEST_F(LinkTables, TheFrontMostImportOfANameWins) {
    ImportName* first = addImportName(run, "dup");
    ImportName* second = addImportName(run, "dup");
    EXPECT_EQ(run.importNames, second);
    EXPECT_EQ(second->next, first);
    // Both entries stay in the list. New imports go to the front, so a search from there meets the
    // later one first.
    EXPECT_EQ(findImportName(run, "dup"), second);
}

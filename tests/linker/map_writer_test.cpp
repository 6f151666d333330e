// Map file tests in-process: link tables built directly, writeMapFile called,
// and the whole map text compared with a hand-worked expectation.
#include <gtest/gtest.h>

#include <string>

#include "run_helpers.h"
#include "linker/link.h"

namespace {

using namespace linker;
using run_helpers::ScratchDirectory;

// `text` left-justified in a field of `width` (cut to it), as "%-w.ws" prints.
std::string col(const std::string& text, std::size_t width) {
    // Cuts first and then pads, so the result is exactly the width: "_TEXT" in 20 columns is
    // followed by 15 blanks.
    std::string out = text.substr(0, width);
    out.resize(width, ' ');
    return out;
}

// Like the attribute byte of the link table tests but with bit 0 set as well: alignment 2 and
// combine type 2 give 0x40 | 0x08 | 0x01 = 0x49.
uint8_t attributes(uint8_t alignment, uint8_t combine) { return uint8_t(alignment << 5 | combine << 2 | 1); }

// Defines a public and then sets by hand the image offset and kind that resolving would give it.
// The segment's start must therefore be set before the call: alpha at offset 0 of the second _TEXT
// gets 0x14. Without a segment the symbol is Absolute and keeps its offset.
Symbol& publicSymbol(LinkRun& run, const char* name, Segment* segment, uint32_t offset, InputFile& file) {
    definePublic(run, name, segment, offset, file);
    Symbol& symbol = *findSymbol(run, name);
    symbol.value = offset + (segment ? segment->start : 0);
    symbol.kind = segment ? segment->kind : Absolute;
    return symbol;
}

// The target comes first and the location second: Data, Code, 0x20 is printed as "CODE 00000020
// (add DATA load base)".
void addRelocation(LinkRun& run, ImageKind target, ImageKind location, uint32_t offset) {
    addRelocationItem(run, target, location, offset);
}

// A segment-relative fix-up is printed as "Absolute Fixup", a self-relative one as "Relative
// Fixup".
void addFixup(LinkRun& run, ImportName& import, bool segmentRelative, ImageKind location, uint32_t offset) {
    addImportFixup(run, import, segmentRelative, location, offset);
}

// A link of three object files with every section of the map filled.
// Layout: code _TEXT(A) 0, _TEXT(B) 0x14 (image 0x1234); data _DATA 0,
// CONST 8, _BSS 0x10, STACK 0x1000. Module type 6 without CODESTART: code
// base 0x00100000, data base 0x00102000.
void buildFullLink(LinkRun& run) {
    // The map shows only the last 12 characters of the file name, so this path appears as
    // "ERMODULE.HLM".
    run.outputPath = "C:\\WORK\\SERVERMODULE.HLM";
    run.mapPath = "OUT.MAP";
    // Printed as "1.02C": the minor number takes two digits and revision 3 becomes the third
    // letter. The year is cut to its last two digits.
    run.versionMajor = 1;
    run.versionMinor = 2;
    run.versionRevision = 3;
    run.versionYear = 2026;
    run.versionMonth = 12;
    run.versionDay = 22;
    run.startName = "_Prelude";
    run.exitName = "_Stop";
    run.checkName = "CheckUnload";
    run.header.moduleType = 6;
    // The data base follows from this length: 0x100000 + 0x1234 = 0x101234, rounded up to the next
    // 4 KB, is 0x102000.
    run.codeImageLength = 0x1234;
    run.dataImageLength = 0x1100;
    run.header.codeImageLength = 0x1234;
    // The map lists the dependencies newest first, so TCPIP comes out on top.
    addModuleDependency(run, "CLIB");
    addModuleDependency(run, "MATHLIB");
    addModuleDependency(run, "TCPIP");

    InputFile& a = *addInputFile(run, "A.OBJ");
    InputFile& b = *addInputFile(run, "B.OBJ");
    // This file gets no module name, which the map shows as empty parentheses: "C.OBJ()".
    InputFile& c = *addInputFile(run, "C.OBJ");
    a.moduleName = "a.c";
    b.moduleName = "b.c";

    Segment* textA = addSegment(run, attributes(2, 2), 0x13, "_TEXT", "CODE", Code, a);
    Segment* dataA = addSegment(run, attributes(5, 2), 8, "_DATA", "DATA", Data, a);
    Segment* bss = addSegment(run, attributes(3, 0), 0x20, "_BSS", "BSS", Data, a);
    Segment* textB = addSegment(run, attributes(2, 2), 0x1220, "_TEXT", "CODE", Code, b);
    Segment* constB = addSegment(run, attributes(1, 6), 4, "CONST", "DATA", Data, b);
    Segment* stack = addSegment(run, attributes(6, 5), 0x100, "STACK", "STACK", Data, c);
    // No layout pass runs here, so the starts are set by hand to fit the lengths and alignments.
    // _TEXT of A ends at 0x13, and the next word boundary is 0x14; 0x14 + 0x1220 gives the image
    // length 0x1234. CONST ends at 0xC, so the paragraph-aligned _BSS starts at 0x10, and STACK
    // goes to the next 4 KB boundary.
    textA->start = 0;
    textB->start = 0x14;
    dataA->start = 0;
    constB->start = 8;
    bss->start = 0x10;
    stack->start = 0x1000;

    Group* dgroup = findOrAddGroup(run, "DGROUP");
    for (Segment* s : {dataA, constB, bss, stack}) addGroupMember(run, *dgroup, *s);
    // The kind is set directly because checkGroups, which would derive it from the members, is not
    // called.
    dgroup->kind = Data;
    Group* cgroup = findOrAddGroup(run, "CGROUP");
    addGroupMember(run, *cgroup, *textA);
    cgroup->kind = Code;
    // These tables fill the "Groups:" lines of the modules in the order given here. C.OBJ has
    // none, so only its heading is printed.
    a.groupTable = {dgroup};
    b.groupTable = {dgroup, cgroup};

    ImportName* importedFn = addImportName(run, "ImportedFn");
    // No symbol or fix-up uses this import, so the map marks it "(Not Referenced)".
    addImportName(run, "Unused");
    referenceExternal(run, "ImportedFn", a);
    publicSymbol(run, "beta", dataA, 4, a);
    publicSymbol(run, "Alpha", textA, 0x10, a);
    // The order here is the order under "Externals:", three names to a row, which puts Alpha on a
    // second row. Only "missing" has no definition or import and ends up as UNDEFINED.
    for (const char* name : {"beta", "ImportedFn", "missing", "Alpha"}) referenceExternal(run, name, b);
    Symbol& alpha = publicSymbol(run, "alpha", textB, 0, b);
    // Even an absolute public is printed with the code load base added: 0x1234 appears as
    // 00101234.
    publicSymbol(run, "ABSVAL", nullptr, 0x1234, b);
    publicSymbol(run, "gamma", constB, 0, b);
    Symbol& imported = *findSymbol(run, "ImportedFn");
    // Binds the symbol to its import by hand, as resolveSymbols is not called.
    imported.state = Imported;
    imported.import = importedFn;

    // Relocation items and import fix-ups are printed newest first, so the expected text has them
    // in the reverse of this order.
    addRelocation(run, Data, Code, 0x20);
    addRelocation(run, Code, Data, 0x4);
    addFixup(run, *importedFn, true, Code, 0x30);
    addFixup(run, *importedFn, false, Code, 0x40);

    // Export addresses are printed without a load base, so alpha shows 00000014. The second export
    // is given no symbol and is listed as UNRESOLVED.
    addExportName(run, "alpha")->symbol = &alpha;
    addExportName(run, "ImportedFn");
    run.warningCount = 2;
}

// The kind is not padded here, so callers pass it four characters wide, as in "ABS ".
std::string publicLine(const char* kind, const char* address, const std::string& name, const char* module) {
    return std::string("  ") + kind + " " + address + " " + col(name, 32) + "    (" + module + ")\r\n";
}

std::string fullLinkMap(bool fullMap) {
    // By name, Alpha precedes alpha, and the imported and undefined names follow the defined ones
    // without an address. The list by address leaves those two out and runs DATA, CODE, ABS, so
    // ABSVAL comes last although its address is below the data addresses.
    std::string map =
        "Map file for module: ERMODULE.HLM\r\n\r\n"
        "Version: 1.02C  (12\\22\\26)\r\n\r\n"
        "Start procedure: _Prelude\r\n"
        "Exit procedure: _Stop\r\n"
        "Check unload status procedure: CheckUnload\r\n"
        "\r\nDependent on the following modules being pre-loaded\r\n" +
        ("  " + col("TCPIP", 32)) + ("  " + col("MATHLIB", 32)) + ("  " + col("CLIB", 32)) +
        "          3 module dependencies\r\n"
        "Code Segment Table\r\nStart    Length                   Name                 Class\r\n"
        "00000000 00000013  WORD  PUBLIC   _TEXT                CODE\r\n"
        "00000014 00001220  WORD  PUBLIC   _TEXT                CODE\r\n"
        "\r\nData Segment Table\r\nStart    Length                   Name                 Class\r\n"
        "00000000 00000008  DWORD PUBLIC   _DATA                DATA\r\n"
        "00000008 00000004  BYTE  COMMON   CONST                DATA\r\n"
        "00000010 00000020  PARA  PRIVATE  _BSS                 BSS\r\n"
        "00001000 00000100  4K    STACK    STACK                STACK\r\n"
        "\r\nGroups\r\n"
        "     CGROUP               (Type CODE)\r\n"
        "          _TEXT               \r\n"
        "     DGROUP               (Type DATA)\r\n"
        "          _DATA                         CONST                         _BSS                \r\n"
        "          STACK               \r\n"
        "\r\nPublics By Name\r\n" +
        publicLine("ABS ", "00101234", "ABSVAL", "b.c") + publicLine("CODE", "00100010", "Alpha", "a.c") +
        publicLine("CODE", "00100014", "alpha", "b.c") + publicLine("DATA", "00102004", "beta", "a.c") +
        publicLine("DATA", "00102008", "gamma", "b.c") + "                " + col("ImportedFn", 32) +
        " IMPORTED\r\n"
        "                " +
        col("missing", 32) + " UNDEFINED\r\n" + "\r\nPublics By Address\r\n" +
        publicLine("DATA", "00102004", "beta", "a.c") + publicLine("DATA", "00102008", "gamma", "b.c") +
        publicLine("CODE", "00100010", "Alpha", "a.c") + publicLine("CODE", "00100014", "alpha", "b.c") +
        publicLine("ABS ", "00101234", "ABSVAL", "b.c") +
        "\r\nModule A.OBJ(a.c)\r\n"
        "  Segments:\r\n"
        "    _TEXT                00100000 00000013\r\n"
        "    _DATA                00102000 00000008\r\n"
        "    _BSS                 00102010 00000020\r\n"
        "  Groups:\r\n"
        "    DGROUP              \r\n"
        "  Externals:\r\n"
        "    ImportedFn               \r\n"
        "\r\nModule B.OBJ(b.c)\r\n"
        "  Segments:\r\n"
        "    _TEXT                00100014 00001220\r\n"
        "    CONST                00102008 00000004\r\n"
        "\r\n"
        "  Groups:\r\n"
        "    DGROUP                  CGROUP              \r\n"
        "  Externals:\r\n"
        "    beta                     ImportedFn               missing                  \r\n"
        "    Alpha                    \r\n"
        "\r\nModule C.OBJ()\r\n"
        "  Segments:\r\n"
        "    STACK                00103000 00000100\r\n"
        "\r\n"
        "  Groups:\r\n"
        "  Externals:\r\n"
        "\r\nRelocation Items\r\n";
    // The plain map leaves out the single relocation items but still prints their count.
    if (fullMap)
        map +=
            "DATA 00000004 (add CODE load base)\r\n"
            "CODE 00000020 (add DATA load base)\r\n";
    map += "          2 relocation items\r\n";
    map += "\r\nImport Items\r\n  " + col("Unused", 32) + " (Not Referenced)\r\n  " + col("ImportedFn", 32) + "\r\n";
    // The fix-ups below each import are likewise printed only in the full map; the import names
    // and their count appear in both.
    if (fullMap)
        map +=
            "     CODE 00000040  Relative Fixup\r\n"
            "     CODE 00000030  Absolute Fixup\r\n";
    map += "          2 import items\r\n";
    map += "\r\nExport Items\r\n  " + col("ImportedFn", 32) + " UNRESOLVED\r\n  " + col("alpha", 32) +
           "  CODE 00000014\r\n          2 export items\r\n";
    map += "\r\n0 Error(s).\r\n2 Warning(s).\r\n";
    return map;
}

TEST(MapFile, EverySectionOfAFullMap) {
    for (bool fullMap : {true, false}) {
        SCOPED_TRACE(fullMap ? "FULLMAP" : "MAP");
        ScratchDirectory dir;
        dos::CapturedConsole captured;
        LinkRun run;
        run.console = &captured.console;
        // The tables are built anew for each variant, since writing the map sorts the run's symbol
        // list in place.
        buildFullLink(run);
        run.mapWanted = true;
        run.fullMap = fullMap;
        writeMapFile(run);
        EXPECT_EQ(dir.read("OUT.MAP"), fullLinkMap(fullMap));
        EXPECT_EQ(run.outputPath, "C:\\WORK\\SERVERMODULE.HLM");  // restored after the map
        EXPECT_EQ(captured.out(), "");
        // The sorts leave a consistent list: last in address order is ABSVAL.
        EXPECT_EQ(run.lastSymbol->name(), "ABSVAL");
        EXPECT_EQ(run.lastSymbol->next, nullptr);
        EXPECT_EQ(run.firstSymbol->previous, nullptr);
    }
}

TEST(MapFile, BareLinkHasOnlyTheFixedLines) {
    ScratchDirectory dir;
    dos::CapturedConsole captured;
    LinkRun run;
    run.console = &captured.console;
    run.outputPath = "BARE.HLM";
    run.mapPath = "BARE.MAP";
    run.startName = "Go";
    run.exitName = "Stop";
    run.errorCount = 1;
    // One module without segments, groups or symbols: the link-wide tables vanish together with
    // their headings, while the three headings inside the module stay.
    addInputFile(run, "EMPTY.OBJ")->moduleName = "empty";
    writeMapFile(run);
    EXPECT_EQ(dir.read("BARE.MAP"),
              "Map file for module: BARE.HLM\r\n\r\n"
              "Start procedure: Go\r\n"
              "Exit procedure: Stop\r\n"
              "There is no procedure to check the module's unload status.\r\n"
              "\r\nModule EMPTY.OBJ(empty)\r\n"
              "  Segments:\r\n"
              "  Groups:\r\n"
              "  Externals:\r\n"
              "\r\n1 Error(s).\r\n0 Warning(s).\r\n");
}

// The load bases of the module types: a code public at 0x10 and a data public
// at 0 in a link whose code image is 0x1234 bytes long.
TEST(MapFile, LoadBasesOfTheModuleTypes) {
    struct Case {
        uint32_t type, codeStart;
        const char* code;
        const char* data;
    };
    // Type 6 puts code at 0x100000 or at the given start, and data on the next 4 KB boundary after
    // the code: 0x300000 + 0x1234 gives 0x302000. Type 7 moves only the code, by default to
    // 0xF0000000, and data stays at 0x102000 either way. Type 10 ignores the code start and uses
    // 0x200000. Types 0 and 11 have base 0 for both images.
    const Case cases[] = {
        {6, 0, "00100010", "00102000"},         {6, 0x300000, "00300010", "00302000"},
        {7, 0, "F0000010", "00102000"},         {7, 0x300000, "00300010", "00102000"},
        {10, 0x300000, "00200010", "00202000"}, {0, 0x300000, "00000010", "00000000"},
        {11, 0, "00000010", "00000000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("type " + std::to_string(c.type) + " codestart " + std::to_string(c.codeStart));
        ScratchDirectory dir;
        dos::CapturedConsole captured;
        LinkRun run;
        run.console = &captured.console;
        run.outputPath = "T.HLM";
        run.mapPath = "T.MAP";
        run.header.moduleType = c.type;
        run.header.codeImageLength = 0x1234;
        run.codeImageLength = 0x1234;
        run.codeStart = c.codeStart;
        InputFile& file = *addInputFile(run, "T.OBJ");
        Segment* code = addSegment(run, attributes(1, 2), 0x1234, "_TEXT", "CODE", Code, file);
        Segment* data = addSegment(run, attributes(1, 2), 4, "_DATA", "DATA", Data, file);
        // The offset 0x10 lies within the last two digits of the address, so the segment line
        // check below can replace those with 00 to get the address of _TEXT itself.
        publicSymbol(run, "c", code, 0x10, file);
        publicSymbol(run, "d", data, 0, file);
        writeMapFile(run);
        std::string map = dir.read("T.MAP");
        // Looks only at the part from this heading on, so that a line in the list by name cannot
        // satisfy the checks. If the heading is absent, substr throws and the test fails.
        std::string byAddress = map.substr(map.find("Publics By Address"));
        EXPECT_NE(byAddress.find(publicLine("DATA", c.data, "d", "")), std::string::npos) << byAddress;
        EXPECT_NE(byAddress.find(publicLine("CODE", c.code, "c", "")), std::string::npos) << byAddress;
        // The module's segment lines carry the same bases.
        EXPECT_NE(map.find("    _TEXT                " + std::string(c.code).substr(0, 6) + "00 00001234\r\n"),
                  std::string::npos)
            << map;
    }
}

TEST(MapFile, MapThatCannotBeCreatedIsAnErrorAndLeavesTheOutputPath) {
    ScratchDirectory dir;
    dos::CapturedConsole captured;
    LinkRun run;
    run.console = &captured.console;
    run.outputPath = "KEEP.HLM";
    // The scratch directory has no NODIR, so creating the map fails.
    run.mapPath = "NODIR\\X.MAP";
    // The failure is reported and the call returns instead of ending the run, so the state can be
    // checked afterwards.
    writeMapFile(run);
    EXPECT_EQ(captured.out(), "\r\nERROR: Can't open file NODIR\\X.MAP (error = -1).\r\n");
    EXPECT_EQ(run.errorCount, 1);
    EXPECT_EQ(run.exitStatus, 14);
    // The output path must also be back in place when the map could not be opened, as later steps
    // still need the module's name.
    EXPECT_EQ(run.outputPath, "KEEP.HLM");
}

}  // namespace

// The map file through the real program: a whole map of a module type with
// load bases and publics at equal addresses (whose order the list sort's
// exchanges decide), and a map that cannot be created.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>

#include "module_helpers.h"

using namespace module_helpers;

namespace {

// Code only: two bytes, _Prelude and Entry at 0, _Stop at 1.
omf::ObjectFile tenObject() {
    omf::ObjectFile o = moduleStart("ten");
    o.segdef(omf::segmentAttributes(5, 2), 2, 2, 1, true)
        .pubdef(1, {{"_Prelude", 0}, {"Entry", 0}, {"_Stop", 1}}, true)
        .ledata(1, 0, {0xC3, 0xC3}, true)
        .modend();
    return o;
}

std::string codePublic(const char* address, const char* name) {
    return std::string("  CODE ") + address + " " + pad(name, 32) + "    (ten)\r\n";
}

TEST(MapLink, ModuleTypeTenWithEqualAddresses) {
    Scratch dir;
    dir.write("TEN.OBJ", tenObject());
    dir.write("TEN.DEF", definition("ten", "ten", "TYPE 10\r\nMAP\r\n"));
    Result r = runLink("ten");
    ASSERT_EQ(r.status, 0) << r.console;
    // Pass one leaves the list _Stop, Entry, _Prelude (newest first). By name
    // the sort gives _Prelude, _Stop, Entry ('_' is below 'e'); by address it
    // exchanges the equal Entry and _Prelude, so Entry comes first.
    std::string map =
        "Map file for module: TEN.HLM\r\n\r\n"
        "Version: 1.00   (01\\02\\26)\r\n\r\n"
        "Start procedure: _Prelude\r\nExit procedure: _Stop\r\n"
        "There is no procedure to check the module's unload status.\r\n"
        "Code Segment Table\r\nStart    Length                   Name                 Class\r\n"
        "00000000 00000002  DWORD PUBLIC   " +
        pad("_TEXT", 20) +
        " CODE\r\n"
        "\r\nData Segment Table\r\nStart    Length                   Name                 Class\r\n"
        "\r\nPublics By Name\r\n" +
        codePublic("00200000", "_Prelude") + codePublic("00200001", "_Stop") + codePublic("00200000", "Entry") +
        "\r\nPublics By Address\r\n" + codePublic("00200000", "Entry") + codePublic("00200000", "_Prelude") +
        codePublic("00200001", "_Stop") + "\r\nModule TEN.OBJ(ten)\r\n  Segments:\r\n    " + pad("_TEXT", 20) +
        " 00200000 00000002\r\n\r\n"
        "  Groups:\r\n  Externals:\r\n"
        "\r\n0 Error(s).\r\n0 Warning(s).\r\n";
    EXPECT_EQ(dir.read("TEN.MAP"), map);
    EXPECT_TRUE(dir.exists("TEN.HLM"));
}

TEST(MapLink, MapThatCannotBeCreatedFailsTheLink) {
    Scratch dir;
    dir.write("TEN.OBJ", tenObject());
    dir.write("TEN.DEF", definition("ten", "ten", "MAP NODIR\\TEN.MAP\r\n"));
    Result r = runLink("ten");
    EXPECT_EQ(r.status, 100);
    EXPECT_EQ(r.console, banner() + "Linking TEN.HLM\r\n    Version: 1.00   (01\\02\\26)\r\n" +
                             "\r\nERROR: Can't open file NODIR\\TEN.MAP (error = -1).\r\n" +
                             "\r\n1 Error(s).\r\n0 Warning(s).\r\n");
    EXPECT_FALSE(dir.exists("TEN.HLM"));
}

// The linker with a file size limit of 512 bytes (and the signal of an
// oversized write ignored), so that writes beyond it come back short.
Result runLinkWithSmallFiles(const std::string& argument) {
    return run_helpers::runProgram(HLMLINKR_PATH, argument, "", "", 512);
}

// The module (311 bytes) fits below the limit, the map (about 900 bytes) does
// not: its failed write (the part beyond the limit fails) names the map,
// deletes it and leaves the module.
TEST(MapLink, FailedMapWriteDeletesTheMapAndKeepsTheModule) {
    Scratch dir;
    dir.write("TEN.OBJ", tenObject());
    dir.write("TEN.DEF", definition("ten", "ten", "TYPE 10\r\nMAP\r\n"));
    Result r = runLinkWithSmallFiles("ten");
    EXPECT_EQ(r.status, 10);
    EXPECT_EQ(r.console, banner() + "Linking TEN.HLM\r\n    Version: 1.00   (01\\02\\26)\r\n" +
                             "\r\nFATAL: Problem writing file TEN.MAP (Error = -1).\r\n");
    EXPECT_FALSE(dir.exists("TEN.MAP"));
    EXPECT_TRUE(dir.exists("TEN.HLM"));
}

}  // namespace

// Files named by the definition file and not found as written are looked
// for in the definition file's directory, then in HLM_PATH's directories,
// then in the kit's runtime directory; a file found as written is used as
// before, and one found nowhere gives the same diagnostics as before.
#include <gtest/gtest.h>

#include <filesystem>

#include "run_helpers.h"
#include "tests/support/omf_builder.h"

using run_helpers::banner;
using run_helpers::runProgram;
using run_helpers::ScratchDirectory;

namespace {

namespace fs = std::filesystem;

void writeObject(const ScratchDirectory& dir, const std::string& name) {
    omf::ObjectFile object;
    object.theadr("m.c").comment386().lnames({"_TEXT", "CODE"});
    object.segdef(omf::segmentAttributes(1, 2), 4, 1, 2, true);
    object.pubdef(1, {{"_Prelude", 0}, {"_Stop", 1}}, true);
    object.ledata(1, 0, {0x90, 0x90, 0x90, 0xC3}, true).modend();
    fs::create_directories((dir.path() / name).parent_path());
    object.save((dir.path() / name).string());
}

const std::string kDef = "OUTPUT m\nINPUT m\nDESCRIPTION \"Search\"\nVERSION 1, 0\nDATE 1, 2, 2026\nMAP\n";

// The import names the map lists, in its order.
std::string importItems(const std::string& map) {
    std::size_t at = map.find("\r\nImport Items\r\n");
    return at == std::string::npos ? "" : map.substr(at, map.find("import items", at) - at);
}

}  // namespace

TEST(FileSearch, DefinitionDirectoryThenHlmPath) {
    ScratchDirectory dir;
    writeObject(dir, "proj/M.OBJ");
    dir.write("proj/m.def", kDef + "IMPORT @first.imp @second.imp\nCUSTOM blob.dat\n");
    dir.write("proj/BLOB.DAT", "custom bytes");
    dir.write("proj/FIRST.IMP", "fromProject\n");
    dir.write("lib1/SECOND.IMP", "fromLib1\n");
    dir.write("lib2/SECOND.IMP", "fromLib2\n");
    dir.write("lib2/FIRST.IMP", "notThis\n");
    std::string path = "HLM_PATH=" + (dir.path() / "none").string() + "::" + (dir.path() / "lib1").string() + ":" +
                       (dir.path() / "lib2").string();
    auto r = runProgram(HLMLINKR_PATH, "proj/m", "", path);
    ASSERT_EQ(r.status, 0) << r.console;
    std::string module = dir.read("M.HLM");
    EXPECT_NE(module.find("custom bytes"), std::string::npos);
    EXPECT_EQ(importItems(dir.read("M.MAP")),
              "\r\nImport Items\r\n  fromLib1                         (Not Referenced)\r\n"
              "  fromProject                      (Not Referenced)\r\n          2 ");

    // Found as written (here in the current directory): that file is used.
    dir.write("SECOND.IMP", "fromHere\n");
    r = runProgram(HLMLINKR_PATH, "proj/m", "", path);
    ASSERT_EQ(r.status, 0);
    EXPECT_NE(importItems(dir.read("M.MAP")).find("fromHere"), std::string::npos);
}

TEST(FileSearch, FoundNowhereGivesTheDiagnosticsAsBefore) {
    ScratchDirectory dir;
    dir.write("proj/m.def", kDef);
    auto r = runProgram(HLMLINKR_PATH, "proj/m", "", "HLM_PATH=" + dir.path().string());
    EXPECT_EQ(r.status, 9);
    EXPECT_EQ(r.console,
              banner() + "Linking M.HLM\r\nFile not found\n\r\nFATAL: Can't open file M.OBJ (error = -1).\r\n");
    dir.write("proj/m.def", kDef + "INPUT m\nIMPORT @missing.imp\n");
    r = runProgram(HLMLINKR_PATH, "proj/m");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.console, banner() + "File not found\n\r\nFATAL: Can't open file missing.imp (error = 1).\r\n");
}

// The installed layout: <prefix>/bin/hlmlinkr finds the import list in
// <prefix>/share/hlmkit without a copy in the project.
TEST(FileSearch, KitRuntimeDirectoryLast) {
    ScratchDirectory dir;
    fs::create_directories(dir.path() / "kit/bin");
    fs::copy_file(HLMLINKR_PATH, dir.path() / "kit/bin/hlmlinkr");
    dir.write("kit/share/hlmkit/CORELIB.IMP", "printf\n");
    writeObject(dir, "M.OBJ");
    dir.write("m.def", kDef + "IMPORT @corelib.imp\n");
    auto r = runProgram((dir.path() / "kit/bin/hlmlinkr").string(), "m");
    ASSERT_EQ(r.status, 0) << r.console;
    EXPECT_NE(importItems(dir.read("M.MAP")).find("printf"), std::string::npos);
}

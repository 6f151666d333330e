// The module and the map are written under temporary names and take their
// names only when complete: a failed write, close or rename is a FATAL end
// that leaves no partial file and no temporary behind, and a link with
// errors leaves no module.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "format/module_format.h"
#include "run_helpers.h"
#include "tests/support/omf_builder.h"

using namespace linker;
using run_helpers::banner;
using run_helpers::exitStatusOf;
using run_helpers::runProgram;
using run_helpers::ScratchDirectory;

namespace {

namespace fs = std::filesystem;

// One module with a code segment of `size` bytes (all supplied by data
// records), the default procedures and the given externals.
void writeObject(const ScratchDirectory& dir, std::size_t size, const std::vector<std::string>& externals = {}) {
    omf::ObjectFile object;
    object.theadr("m.c").comment386().lnames({"_TEXT", "CODE"});
    object.segdef(omf::segmentAttributes(1, 2), uint32_t(size), 1, 2, true);
    object.pubdef(1, {{"_Prelude", 0}, {"_Stop", 1}}, true);
    if (!externals.empty()) object.extdef(externals);
    for (std::size_t at = 0; at < size; at += 1000)
        object.ledata(1, uint32_t(at), omf::Bytes(std::min<std::size_t>(1000, size - at), 0x90), true);
    object.modend();
    object.save((dir.path() / "M.OBJ").string());
}

const std::string kDef = "OUTPUT m\nINPUT m\nDESCRIPTION \"Safe output\"\nVERSION 1, 0\nDATE 1, 2, 2026\n";
const std::string kHead = "Linking M.HLM\r\n    Version: 1.00   (01\\02\\26)\r\n";

using Names = std::vector<std::string>;

}  // namespace

// A file size limit makes the module's write fail (EFBIG: the program
// ignores SIGXFSZ itself, nothing in the shell does): the linker's own
// write message and status, and neither the earlier module nor a
// temporary is left.
TEST(OutputSafety, FailedModuleWriteLeavesNoModuleAndNoTemporary) {
    ScratchDirectory dir;
    writeObject(dir, 3000);
    dir.write("m.def", kDef + "MAP\n");
    dir.write("M.HLM", "earlier module");
    for (const char* program : {HLMLINKR_PATH, HLMLINKP_PATH}) {
        auto r = runProgram(program, "m", "", "", 512, false);
        EXPECT_EQ(r.status, 10) << program;
        EXPECT_EQ(r.console, banner(program == std::string(HLMLINKR_PATH) ? 'R' : 'P') + kHead +
                                 "\r\nFATAL: Problem writing file M.HLM (Error = -1).\r\n");
        EXPECT_EQ(dir.entries(), (Names{"M.OBJ", "m.def"})) << program;
    }
}

TEST(OutputSafety, LinkWithErrorsLeavesNoModuleAndNoTemporary) {
    ScratchDirectory dir;
    writeObject(dir, 100, {"_missing"});
    dir.write("m.def", kDef + "MAP\n");
    auto r = runProgram(HLMLINKR_PATH, "m");
    EXPECT_EQ(r.status, 100);
    // The map of a link with errors stays, as before; the module does not.
    EXPECT_EQ(dir.entries(), (Names{"M.MAP", "M.OBJ", "m.def"}));
}

// A module that the link reads itself (here the earlier module as the shared
// module of its successor) is not deleted when the output is created: the
// link reads it, the complete module replaces it, and a failed link keeps it.
TEST(OutputSafety, AnEarlierModuleTheLinkReadsIsKeptUntilReplaced) {
    ScratchDirectory dir;
    writeObject(dir, 100);
    dir.write("m.def", kDef);
    ASSERT_EQ(runProgram(HLMLINKR_PATH, "m").status, 0);
    const std::string earlier = dir.read("M.HLM");

    dir.write("m.def", kDef + "SHARELIB m.hlm\n");
    auto r = runProgram(HLMLINKR_PATH, "m");
    ASSERT_EQ(r.status, 0) << r.console;
    std::string module = dir.read("M.HLM");
    ASSERT_GT(module.size(), earlier.size());
    uint32_t codeOffset = format::getU32(reinterpret_cast<const uint8_t*>(earlier.data()) + format::OffCodeImageOffset);
    EXPECT_NE(module.find(earlier.substr(codeOffset, 100)), std::string::npos);  // its code image, copied

    dir.write("M.HLM", earlier);
    writeObject(dir, 100, {"_missing"});
    EXPECT_EQ(runProgram(HLMLINKR_PATH, "m").status, 100);
    EXPECT_EQ(dir.read("M.HLM"), earlier);
    EXPECT_EQ(dir.entries(), (Names{"M.HLM", "M.OBJ", "m.def"}));
}

// In-process: while the module is written its name holds nothing, and it
// holds the complete bytes once the output is closed.
TEST(OutputSafety, TheNameHoldsNothingUntilTheModuleIsComplete) {
    ScratchDirectory dir;
    dir.write("OUT.HLM", "earlier");
    dos::CapturedConsole captured;
    LinkRun run;
    run.console = &captured.console;
    run.outputPath = "OUT.HLM";
    createOutputFile(run);
    writeAt(run, 0, "abcd", 4);
    bufferedWrite(run, 4000, "xyz", 3);
    EXPECT_FALSE(dir.exists("OUT.HLM"));
    ASSERT_EQ(dir.entries().size(), 1u);
    closeOutputFile(run);
    EXPECT_EQ(dir.entries(), (Names{"OUT.HLM"}));
    std::string bytes = dir.read("OUT.HLM");
    ASSERT_EQ(bytes.size(), 4003u);
    EXPECT_EQ(bytes.substr(0, 4), "abcd");
    EXPECT_EQ(bytes.substr(4000), "xyz");
}

// The final rename fails when a directory has taken the name meanwhile:
// FATAL 43 with the error, status 10, and the temporary is removed.
TEST(OutputSafety, FailedRenameIsAFailureAndRemovesTheTemporary) {
    ScratchDirectory dir;
    dos::CapturedConsole captured;
    LinkRun run;
    run.console = &captured.console;
    OutputFile map;
    ASSERT_EQ(openOutput(map, "T.MAP", false), 0);
    run.mapOutput = &map;
    bufferedOutput(run, map, 0, "map", 3);
    fs::create_directory(dir.path() / "T.MAP");
    EXPECT_EQ(exitStatusOf([&] { finishOutput(run, map, true); }), 10);
    EXPECT_EQ(captured.out(), "\r\nFATAL: Problem writing file T.MAP (Error = 13).\r\n");
    EXPECT_EQ(dir.entries(), (Names{"T.MAP"}));
    EXPECT_TRUE(fs::is_directory(dir.path() / "T.MAP"));
}

#ifdef FAULT_INJECT_PATH
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "dos/process.h"

namespace {

// Runs hlmlinkr on M.DEF directly (no shell, which would take the
// injector's settings for itself) with the fault injector preloaded; its
// console goes to /dev/null.
int linkWithInjector(const std::vector<std::pair<std::string, std::string>>& settings) {
    ::setenv("LD_PRELOAD", FAULT_INJECT_PATH, 1);
    for (const auto& [name, value] : settings) ::setenv(name.c_str(), value.c_str(), 1);
    std::fflush(stdout);
    int saved = ::dup(1);
    int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    int status = dos::runProgram({HLMLINKR_PATH, "m"});
    ::dup2(saved, 1);
    ::close(saved);
    ::close(null);
    ::unsetenv("LD_PRELOAD");
    for (const auto& setting : settings) ::unsetenv(setting.first.c_str());
    return status;
}

}  // namespace

// Every close and rename of a link with a module and a map fails in turn
// (an I/O error): status 10, no temporary left, and each name holds nothing
// or its complete file.
TEST(OutputSafety, FailedCloseOrRenameKeepsNoDamagedOutput) {
    ScratchDirectory dir;
    writeObject(dir, 3000);
    dir.write("m.def", kDef + "MAP\n");
    ASSERT_EQ(runProgram(HLMLINKR_PATH, "m").status, 0);
    const std::string module = dir.read("M.HLM"), map = dir.read("M.MAP");

    ASSERT_EQ(linkWithInjector({{"HLM_FAULT_COUNT", (dir.path() / "CALLS").string()}}), 0);
    std::ifstream calls(dir.path() / "CALLS");
    std::string line;
    std::getline(calls, line);
    std::vector<std::pair<int, std::string>> chosen;  // call number, call
    while (std::getline(calls, line)) {
        std::istringstream words(line);
        int number = 0;
        std::string call;
        words >> number >> call;
        if (call == "close" || call.rfind("rename", 0) == 0) chosen.emplace_back(number, call);
    }
    fs::remove(dir.path() / "CALLS");
    ASSERT_EQ(chosen.size(), 4u);  // the module's and the map's close and rename

    for (const auto& [number, call] : chosen) {
        SCOPED_TRACE(call + " " + std::to_string(number));
        EXPECT_EQ(linkWithInjector({{"HLM_FAULT_CALL", std::to_string(number)}, {"HLM_FAULT_KIND", "eio"}}), 10);
        for (const std::string& name : dir.entries())
            EXPECT_TRUE(name == "M.OBJ" || name == "m.def" || name == "M.HLM" || name == "M.MAP") << name;
        if (dir.exists("M.HLM")) {
            EXPECT_EQ(dir.read("M.HLM"), module);
        }
        if (dir.exists("M.MAP")) {
            EXPECT_EQ(dir.read("M.MAP"), map);
        }
    }
}
#endif

// Projects outside the source tree against an installed kit: the CALC
// example's CMake project (its own DEF, and a second module whose definition
// file hlm_add_module writes) configures, builds, passes its tests and
// rebuilds only what a touched source needs; its GNU make file builds too.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "tests/packaging/helpers.h"

namespace fs = std::filesystem;
using packaging_test::filesBelow;
using packaging_test::installKit;
using packaging_test::Outcome;
using packaging_test::readFile;
using packaging_test::shell;
using packaging_test::TempDir;
using Names = std::vector<std::string>;

namespace {

// Added to the copied example: a module from the same sources with a
// generated definition file (type LAN, a version, packed, with a map, the
// core library's module named by MODULES in another letter case, the math
// library's left to IMPORTS), its test, and two tests that must fail (output
// not matched, status not the expected one).
const char extraProject[] = R"(
hlm_add_module(calc2
  SOURCES CALC.C CALCOPS.C CALCASM.ASM
  TYPE LAN
  DESCRIPTION "Calculator, generated definition"
  VERSION 2.5.1
  IMPORTS CORELIB NUMERIX
  MODULES corelib
  EXPORTS calc_eval calc_evaluations
  COMPILE_OPTIONS -O1
  PACK MAP)
hlm_add_test(calc2_product MODULE calc2
  OPTIONS --call calc_eval 6 * 7 --
  EXPECT_OUTPUT "calc_eval returned 42" EXPECT_STATUS 42)
hlm_add_test(calc_output_mismatch MODULE calc EXPECT_OUTPUT "a line CALC never prints")
hlm_add_test(calc_status_mismatch MODULE calc ARGS 1 2 EXPECT_OUTPUT "usage: CALC")
set_tests_properties(calc_output_mismatch calc_status_mismatch PROPERTIES WILL_FAIL TRUE)
)";

std::vector<std::string> sortedLines(const std::string& text) {
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line.rfind("ninja: ", 0) != 0) result.push_back(line);
    std::sort(result.begin(), result.end());
    return result;
}

// The steps `ninja -n` would run, without their [n/m] counters.
std::vector<std::string> pendingSteps(const fs::path& build) {
    Outcome plan = shell("ninja -C " + build.string() + " -n | sed 's/^\\[[0-9]*\\/[0-9]*\\] //'");
    EXPECT_EQ(plan.status, 0) << plan.output;
    return sortedLines(plan.output);
}

}  // namespace

TEST(Project, CMakePackageBuildsTestsAndRebuildsOneObject) {
    TempDir temp;
    fs::path kit = installKit(BUILD_DIR, temp.path());
    fs::path source = temp.path() / "calc";
    fs::path build = temp.path() / "calc-build";
    fs::copy(fs::path(SOURCE_DIR) / "examples/calc", source);
    {
        std::ofstream project(source / "CMakeLists.txt", std::ios::app);
        project << extraProject;
    }

    Outcome configure = shell("cmake -G Ninja -S " + source.string() + " -B " + build.string() +
                              " -DCMAKE_PREFIX_PATH=" + kit.string());
    ASSERT_EQ(configure.status, 0) << configure.output;
    Outcome make = shell("ninja -C " + build.string());
    ASSERT_EQ(make.status, 0) << make.output;
    EXPECT_EQ(make.output.find("Please add VERSION"), std::string::npos) << make.output;
    Outcome test = shell("ctest --test-dir " + build.string() + " --output-on-failure");
    EXPECT_EQ(test.status, 0) << test.output;
    EXPECT_NE(test.output.find("100% tests passed, 0 tests failed out of 5"), std::string::npos) << test.output;

    // The module, map and objects are build outputs; the generated module is
    // packed and has the extension of its type.
    Names calcFiles = filesBelow(build / "calc.hlm.d");
    for (const char* file : {"CALC.HLM", "CALC.MAP", "CALC.OBJ", "CALCOPS.OBJ", "CALCASM.OBJ"})
        EXPECT_NE(std::find(calcFiles.begin(), calcFiles.end(), file), calcFiles.end()) << file;
    Outcome dump = shell((kit / "bin/hlmdump").string() + " " + (build / "calc2.hlm.d/CALC2.LAN").string());
    EXPECT_EQ(dump.status, 0) << dump.output;
    EXPECT_NE(dump.output.find("kind: packed module"), std::string::npos) << dump.output;
    EXPECT_TRUE(fs::exists(build / "calc2.hlm.d/CALC2.MAP"));
    std::string def = readFile(build / "calc2.hlm.d/calc2.DEF");
    EXPECT_NE(def.find("INPUT CALC CALCOPS CALCASM prelude hlmrt\n"), std::string::npos) << def;
    EXPECT_NE(def.find("IMPORT @CORELIB.IMP\nIMPORT @NUMERIX.IMP\n"), std::string::npos) << def;
    EXPECT_NE(def.find("VERSION 2,5,1\n"), std::string::npos) << def;
    EXPECT_NE(def.find("MODULE corelib Numerix\n"), std::string::npos) << def;

    // Nothing in the build refers to the kit's source tree.
    Outcome intoSource = shell(std::string("grep -rl '") + SOURCE_DIR + "' " + build.string());
    EXPECT_EQ(intoSource.output, "");

    // Up to date; a touched source rebuilds its objects and relinks their
    // modules; a touched header rebuilds the objects that include it.
    EXPECT_EQ(pendingSteps(build), Names{});
    fs::last_write_time(source / "CALCOPS.C", fs::file_time_type::clock::now());
    EXPECT_EQ(pendingSteps(build),
              (Names{"Compiling CALCOPS.OBJ for module calc", "Compiling CALCOPS.OBJ for module calc2",
                     "Linking module calc", "Linking module calc2"}));
    ASSERT_EQ(shell("ninja -C " + build.string()).status, 0);
    fs::last_write_time(source / "CALCASM.ASM", fs::file_time_type::clock::now());
    EXPECT_EQ(pendingSteps(build),
              (Names{"Compiling CALCASM.OBJ for module calc", "Compiling CALCASM.OBJ for module calc2",
                     "Linking module calc", "Linking module calc2"}));
    ASSERT_EQ(shell("ninja -C " + build.string()).status, 0);
    fs::last_write_time(source / "calc.h", fs::file_time_type::clock::now());
    EXPECT_EQ(pendingSteps(build),
              (Names{"Compiling CALC.OBJ for module calc", "Compiling CALC.OBJ for module calc2",
                     "Compiling CALCOPS.OBJ for module calc", "Compiling CALCOPS.OBJ for module calc2",
                     "Linking module calc", "Linking module calc2"}));
}

TEST(Project, GnuMakeFileBuildsWithTheKitOnPath) {
    TempDir temp;
    fs::path kit = installKit(BUILD_DIR, temp.path());
    fs::path source = temp.path() / "calc";
    fs::copy(fs::path(SOURCE_DIR) / "examples/calc", source);
    std::string path = "PATH=" + (kit / "bin").string() + ":$PATH ";
    Outcome make = shell(path + "make -C " + source.string());
    ASSERT_EQ(make.status, 0) << make.output;
    EXPECT_EQ(shell((kit / "bin/hlmdump").string() + " " + (source / "CALC.HLM").string()).status, 0);
    EXPECT_TRUE(fs::exists(source / "CALC.MAP"));
    Outcome again = shell(path + "make -C " + source.string());
    EXPECT_NE(again.output.find("'CALC.HLM' is up to date"), std::string::npos) << again.output;
    Outcome run = shell(path + "make -C " + source.string() + " run");
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("6 * 7 = 42"), std::string::npos) << run.output;
}

TEST(Project, ModuleArgumentsRefusedAtConfigure) {
    TempDir temp;
    fs::path kit = installKit(BUILD_DIR, temp.path());
    struct Case {
        const char* call;
        const char* message;
    };
    const Case cases[] = {
        {"hlm_add_module(m)", "hlm_add_module(m): no SOURCES"},
        {"hlm_add_module(m SOURCES CALC.C TYPE EXE)", "TYPE is HLM, LAN, DSK or NAM, not EXE"},
        {"hlm_add_module(m SOURCES CALC.C VERSION 3)", "VERSION is <major>.<minor> or <major>.<minor>.<revision>"},
        {"hlm_add_module(m SOURCES CALC.C DEF CALC.DEF VERSION 1.0)", "VERSION comes from the DEF file"},
        {"hlm_add_module(m SOURCES CALC.C IMPORTS NOSUCH)", "the kit has no import list NOSUCH.IMP"},
        {"hlm_add_module(m SOURCES calc.c sub/CALC.C)", "two sources make the object CALC.OBJ"},
        {"hlm_add_module(m SOURCES notes.txt)", "notes.txt is not a .c, .s, .S or .asm source"},
        {"hlm_add_module(m SOURCES CALC.C DEF CALC.DEF EXPORTS calc_eval)", "EXPORTS comes from the DEF file"},
        {"hlm_add_module(m SOURCES CALC.C DESCRIPTION \"say \\\"hi\\\"\")", "DESCRIPTION must be a nonempty line"},
        {"hlm_add_test(t MODULE nothing)", "MODULE must name a module added before by hlm_add_module"},
    };
    int serial = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        fs::path source = temp.path() / ("p" + std::to_string(serial++));
        fs::create_directories(source);
        packaging_test::writeFile(source / "CMakeLists.txt",
                                  std::string("cmake_minimum_required(VERSION 3.20)\nproject(p NONE)\n"
                                              "find_package(HlmKit REQUIRED)\n") +
                                      c.call + "\n");
        packaging_test::writeFile(source / "CALC.DEF", "OUTPUT m\n");
        Outcome configure = shell("cmake -G Ninja -S " + source.string() + " -B " + (source / "build").string() +
                                  " -DCMAKE_PREFIX_PATH=" + kit.string());
        EXPECT_NE(configure.status, 0);
        // CMake wraps its messages: compare with every run of blanks as one.
        std::string text = std::regex_replace(configure.output, std::regex("\\s+"), " ");
        EXPECT_NE(text.find(c.message), std::string::npos) << configure.output;
    }
}

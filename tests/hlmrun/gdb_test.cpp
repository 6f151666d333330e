// hlmrun --gdb: gdb reads its commands from standard input and knows the
// module's publics once hlmrun has loaded it, so a breakpoint set by name
// before `run` stops there; without gdb on PATH, a clear message.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "fixture.h"

using namespace hlmrun_test;

namespace {

#ifdef GDB_PATH
// Whether gdb can run a program here at all: a container may forbid
// ptrace, and then no --gdb session can work, whatever hlmrun does.
bool gdbCanTrace(const Workshop& shop) {
    Result probe = shop.run(shellQuoted(GDB_PATH) + " -q -batch -ex run --args /bin/true");
    return probe.out.find("exited normally") != std::string::npos;
}
#endif

// The installed hlmrun is stripped: gdb then finds the hooks it needs in
// the dynamic symbol table, so the session is the same.
TEST(Debugger, StopsAtAFunctionByNameAndPrintsItsArguments) {
#ifndef GDB_PATH
    GTEST_SKIP() << "gdb is not installed";
#else
    Workshop shop;
    if (!gdbCanTrace(shop)) GTEST_SKIP() << "gdb cannot run programs here (ptrace is not permitted)";
    ASSERT_NO_FATAL_FAILURE(shop.buildCalc());
    std::vector<std::string> programs = {HLMRUN_PATH};
#ifdef STRIP_PATH
    ASSERT_EQ(shop.run(shellQuoted(STRIP_PATH) + " -o hlmrun-stripped " + shellQuoted(HLMRUN_PATH)).status, 0);
    programs.push_back((shop.dir() / "hlmrun-stripped").string());
#endif
    for (const std::string& program : programs) {
        SCOPED_TRACE(program);
        // At the first instruction of a cdecl function the arguments lie
        // above the return address: a at $esp + 4, op at $esp + 8, b at $esp + 12.
        Result ran = shop.run("PATH=" + shellQuoted(std::filesystem::path(GDB_PATH).parent_path().string()) +
                                  ":$PATH " + shellQuoted(program) + " --gdb --call calc_eval 6 '*' 7 -- CALC.HLM",
                              "break calc_eval\n"
                              "run\n"
                              "print *(int *)($esp + 4)\n"
                              "print *(char **)($esp + 8)\n"
                              "info symbol $pc\n"
                              "continue\n");
        EXPECT_TRUE(std::regex_search(ran.out, std::regex("Breakpoint 1, 0x[0-9a-f]+ in calc_eval \\(\\)")))
            << ran.out << ran.err;
        EXPECT_NE(ran.out.find("$1 = 6\n"), std::string::npos) << ran.out;
        EXPECT_TRUE(std::regex_search(ran.out, std::regex("\\$2 = 0x[0-9a-f]+ \"\\*\"\n"))) << ran.out;
        EXPECT_TRUE(std::regex_search(ran.out, std::regex("calc_eval in section \\.text"))) << ran.out;
        EXPECT_NE(ran.out.find("calc_eval returned 42\n"), std::string::npos) << ran.out;
        EXPECT_NE(ran.out.find("exited with code 052"), std::string::npos) << ran.out;  // 42, in octal
    }
#endif
}

// With the ELF objects kept beside the module (NAME.o for NAME.OBJ) and
// compiled with -g, gdb has the module's source: parameters by name, its
// static data at the right place, source lines.
TEST(Debugger, KnowsTheSourceFromTheObjectsDebugInformation) {
#ifndef GDB_PATH
    GTEST_SKIP() << "gdb is not installed";
#else
    Workshop shop;
    if (!gdbCanTrace(shop)) GTEST_SKIP() << "gdb cannot run programs here (ptrace is not permitted)";
    ASSERT_NO_FATAL_FAILURE(shop.buildCalc("-O2 -g"));
    std::filesystem::rename(shop.dir() / "CALC.OBJ.elf.o", shop.dir() / "calc.o");
    std::filesystem::rename(shop.dir() / "CALCOPS.OBJ.elf.o", shop.dir() / "CALCOPS.o");
    Result ran = shop.run("PATH=" + shellQuoted(std::filesystem::path(GDB_PATH).parent_path().string()) + ":$PATH " +
                              shellQuoted(HLMRUN_PATH) + " --gdb CALC.HLM 6 '*' 7",
                          "break calc_eval\n"
                          "break calc_show_factorials\n"
                          "run\n"
                          "print a\n"
                          "print b\n"
                          "print evaluations\n"
                          "continue\n"
                          "print last\n"
                          "print evaluations\n"
                          "continue\n");
    EXPECT_TRUE(std::regex_search(
        ran.out,
        std::regex("Breakpoint 1, calc_eval \\(a=6, op=0x[0-9a-f]+ \"\\*\", b=7\\)\\s+at [^\n]*CALC.C:[0-9]+\n")))
        << ran.out << ran.err;
    EXPECT_NE(ran.out.find("$1 = 6\n"), std::string::npos) << ran.out;
    EXPECT_NE(ran.out.find("$2 = 7\n"), std::string::npos) << ran.out;
    EXPECT_NE(ran.out.find("$3 = 0\n"), std::string::npos) << ran.out;  // before it counts this one
    EXPECT_TRUE(std::regex_search(ran.out, std::regex("Breakpoint 2, calc_show_factorials \\(last=20\\)\\s+at "
                                                      "[^\n]*CALCOPS.C:[0-9]+\n")))
        << ran.out;
    EXPECT_NE(ran.out.find("$4 = 20\n"), std::string::npos) << ran.out;
    EXPECT_NE(ran.out.find("$5 = 1\n"), std::string::npos) << ran.out;
    EXPECT_NE(ran.out.find("6 * 7 = 42\n"), std::string::npos) << ran.out;
    EXPECT_NE(ran.out.find("exited normally"), std::string::npos) << ran.out;

    // An object that is not the one the module was linked from is left out.
    std::filesystem::copy_file(shop.dir() / "CALCOPS.o", shop.dir() / "calc.o",
                               std::filesystem::copy_options::overwrite_existing);
    Result stale = shop.run("PATH=" + shellQuoted(std::filesystem::path(GDB_PATH).parent_path().string()) + ":$PATH " +
                                shellQuoted(HLMRUN_PATH) + " --gdb CALC.HLM 6 '*' 7",
                            "break calc_eval\nrun\ncontinue\n");
    EXPECT_TRUE(std::regex_search(stale.out, std::regex("Breakpoint 1, 0x[0-9a-f]+ in calc_eval \\(\\)\n")))
        << stale.out;
#endif
}

// A module built the documented way (hlmcc -g, hlmlinkr) needs nothing
// more: hlmcc keeps each ELF object beside its object (CALC.o for
// CALC.OBJ), where hlmrun looks for it beside the module.
TEST(Debugger, ModuleCompiledByHlmccWithDebuggingInformation) {
#if !defined(GDB_PATH) || !defined(HLMCC_PATH)
    GTEST_SKIP() << "gdb is not installed, or hlmcc is not built";
#else
    Workshop shop;
    if (!gdbCanTrace(shop)) GTEST_SKIP() << "gdb cannot run programs here (ptrace is not permitted)";
    for (const std::string name : {"CALC", "CALCOPS"}) {
        Result compiled = shop.run(shellQuoted(HLMCC_PATH) + " -g -O0 -c " +
                                   shellQuoted(example("calc/" + name + ".C")) + " -o " + name + ".OBJ");
        ASSERT_EQ(compiled.status, 0) << compiled.out << compiled.err;
        ASSERT_TRUE(std::filesystem::exists(shop.dir() / (name + ".o"))) << name;
    }
    ASSERT_NO_FATAL_FAILURE(shop.assemble(example("calc/CALCASM.ASM"), "CALCASM.OBJ"));
    ASSERT_EQ(shop.run("cp " + shellQuoted(example("calc/CALC.DEF")) + " CALC.DEF").status, 0);
    ASSERT_NO_FATAL_FAILURE(shop.link("calc"));
    Result ran = shop.run("PATH=" + shellQuoted(std::filesystem::path(GDB_PATH).parent_path().string()) + ":$PATH " +
                              shellQuoted(HLMRUN_PATH) + " --gdb CALC.HLM 6 '*' 7",
                          "break calc_eval\n"
                          "run\n"
                          "print a\n"
                          "print op\n"
                          "continue\n");
    EXPECT_TRUE(std::regex_search(ran.out, std::regex("Breakpoint 1, calc_eval \\(a=6, op=0x[0-9a-f]+ \"\\*\", "
                                                      "b=7\\)\\s+at [^\n]*CALC.C:[0-9]+\n")))
        << ran.out << ran.err;
    EXPECT_NE(ran.out.find("$1 = 6\n"), std::string::npos) << ran.out;
    EXPECT_TRUE(std::regex_search(ran.out, std::regex("\\$2 = 0x[0-9a-f]+ \"\\*\"\n"))) << ran.out;
    EXPECT_NE(ran.out.find("6 * 7 = 42\n"), std::string::npos) << ran.out;
    EXPECT_NE(ran.out.find("exited normally"), std::string::npos) << ran.out;
#endif
}

// gdb started by hand on hlmrun, in batch mode: hlmrun sees it is traced
// and describes the module all the same.
TEST(Debugger, BatchSessionStartedByHand) {
#ifndef GDB_PATH
    GTEST_SKIP() << "gdb is not installed";
#else
    Workshop shop;
    if (!gdbCanTrace(shop)) GTEST_SKIP() << "gdb cannot run programs here (ptrace is not permitted)";
    ASSERT_NO_FATAL_FAILURE(shop.buildCalc("-O2 -g"));
    std::filesystem::rename(shop.dir() / "CALC.OBJ.elf.o", shop.dir() / "calc.o");
    Result ran = shop.run(shellQuoted(GDB_PATH) +
                          " -q -batch -ex 'set breakpoint pending on' -ex 'break calc_eval' -ex run -ex 'print a'"
                          " -ex 'print op' -ex continue --args " +
                          shellQuoted(HLMRUN_PATH) + " CALC.HLM 6 '*' 7");
    EXPECT_TRUE(std::regex_search(ran.out, std::regex("Breakpoint 1, calc_eval \\(a=6, op="))) << ran.out << ran.err;
    EXPECT_NE(ran.out.find("$1 = 6\n"), std::string::npos) << ran.out;
    EXPECT_TRUE(std::regex_search(ran.out, std::regex("\\$2 = 0x[0-9a-f]+ \"\\*\"\n"))) << ran.out;
    EXPECT_NE(ran.out.find("6 * 7 = 42\n"), std::string::npos) << ran.out;
#endif
}

TEST(Debugger, MissingGdbIsAClearError) {
    Workshop shop;
    Result ran = shop.run("PATH=/nonexistent " + shellQuoted(HLMRUN_PATH) + " --gdb CALC.HLM");
    EXPECT_EQ(ran.err, "hlmrun: --gdb needs gdb, which is not on PATH (install the gdb package)\n");
    EXPECT_EQ(ran.status, 2);
}

}  // namespace

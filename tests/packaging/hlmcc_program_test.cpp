// hlmcc run as a program with the real compilers, nasm and omfconv: its
// objects are what the tools give by hand, the compiler's messages and status
// come through unchanged, the kit's header directory is the one beside it,
// and no temporary is left behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>

#include "tests/packaging/helpers.h"

namespace fs = std::filesystem;
using packaging_test::Outcome;
using packaging_test::readFile;
using packaging_test::shell;
using packaging_test::writeFile;

namespace {

const char calcSource[] =
    "static int table[4] = {1, 2, 3, 5};\n"
    "const char *calc_name = \"calc\";\n"
    "int calc_eval(int a, int b) { return table[a & 3] * b + a / (b | 1); }\n";

const char fastSource[] =
    "segment _TEXT public class=CODE use32\n"
    "global fast_double\n"
    "fast_double:\n"
    "    mov eax, [esp+4]\n"
    "    add eax, eax\n"
    "    ret\n";

const std::string kitFlags =
    "-m32 -ffreestanding -fno-pic -fno-common -fno-stack-protector -fno-asynchronous-unwind-tables -nostdinc";

bool have(const char* program) { return shell(std::string("command -v ") + program + " >/dev/null").status == 0; }

// A kit of its own: hlmcc and omfconv in <root>/bin, headers in
// <root>/include/hlmkit, as an install lays them out.
fs::path makeKit(const fs::path& root) {
    fs::create_directories(root / "bin");
    fs::create_directories(root / "include/hlmkit");
    fs::copy_file(HLMCC_PATH, root / "bin/hlmcc");
    fs::copy_file(OMFCONV_PATH, root / "bin/omfconv");
    return root / "bin/hlmcc";
}

// An object's records after its first one, the module header.
std::string afterHeaderRecord(const std::string& object) {
    if (object.size() < 3) return "(no header record)";
    std::size_t length = std::size_t(uint8_t(object[1])) | std::size_t(uint8_t(object[2])) << 8;
    return object.substr(std::min(object.size(), 3 + length));
}

}  // namespace

class HlmccProgram : public ::testing::Test {
protected:
    void SetUp() override {
        dir = temp.path() / "work";
        fs::create_directories(dir);
        writeFile(dir / "calc.c", calcSource);
        writeFile(dir / "fast.asm", fastSource);
    }
    // Runs a command in the work directory.
    packaging_test::Outcome in(const std::string& command) { return shell("cd " + dir.string() + " && " + command); }
    std::vector<std::string> entries() { return packaging_test::filesBelow(dir); }

    packaging_test::TempDir temp;
    fs::path dir;
};

TEST_F(HlmccProgram, CObjectsAreTheConvertedCompilerOutput) {
    for (const char* compiler : {"gcc", "clang"}) {
        SCOPED_TRACE(compiler);
        if (!have(compiler)) {
            std::printf("(%s not installed: skipped)\n", compiler);
            continue;
        }
        std::string cc = std::string("CC=") + compiler + " ";
        Outcome run = in(cc + HLMCC_PATH + " -O2 -c calc.c -o CALC.OBJ");
        ASSERT_EQ(run.status, 0) << run.output;
        EXPECT_EQ(run.output, "");
        Outcome byHand = in(std::string(compiler) + " " + kitFlags + " -O2 -c calc.c -o hand.o && " + OMFCONV_PATH +
                            " hand.o HAND.OBJ && rm hand.o");
        ASSERT_EQ(byHand.status, 0) << byHand.output;
        std::string object = readFile(dir / "CALC.OBJ");
        ASSERT_FALSE(object.empty());
        EXPECT_EQ(object[0], '\x80');  // a module header record first
        EXPECT_EQ(object, readFile(dir / "HAND.OBJ"));
        EXPECT_EQ(entries(), (std::vector<std::string>{"CALC.OBJ", "HAND.OBJ", "calc.c", "fast.asm"}));
        fs::remove(dir / "CALC.OBJ");
        fs::remove(dir / "HAND.OBJ");
    }
}

TEST_F(HlmccProgram, NasmGnuAssemblyAndDefaultObjectNames) {
    fs::create_directories(dir / "src");
    fs::rename(dir / "fast.asm", dir / "src/fast.asm");
    fs::rename(dir / "calc.c", dir / "src/calc.c");
    writeFile(dir / "src/twice.S",
              "    .text\n    .globl twice\ntwice:\n    movl 4(%esp), %eax\n"
              "    addl %eax, %eax\n    ret\n");
    // Several sources without -o: each object in the current directory.
    Outcome run = in(std::string(HLMCC_PATH) + " -c src/fast.asm src/calc.c src/twice.S");
    ASSERT_EQ(run.status, 0) << run.output;
    Outcome byHand = in(std::string("nasm -f obj -o hand.o src/fast.asm && ") + OMFCONV_PATH + " hand.o HAND.OBJ");
    ASSERT_EQ(byHand.status, 0) << byHand.output;
    EXPECT_EQ(readFile(dir / "fast.OBJ"), readFile(dir / "HAND.OBJ"));
    EXPECT_EQ(readFile(dir / "twice.OBJ").substr(0, 1), "\x80");
    EXPECT_EQ(entries(), (std::vector<std::string>{"HAND.OBJ", "calc.OBJ", "fast.OBJ", "hand.o", "src/calc.c",
                                                   "src/fast.asm", "src/twice.S", "twice.OBJ"}));
}

TEST_F(HlmccProgram, CompilerMessagesAndStatusPassThrough) {
    writeFile(dir / "bad.c", "int f(void) { return undeclared_name; }\n");
    Outcome direct = in("gcc " + kitFlags + " -c bad.c -o bad.o");
    ASSERT_NE(direct.status, 0);
    Outcome run = in(std::string(HLMCC_PATH) + " -c bad.c -o BAD.OBJ");
    EXPECT_EQ(run.status, direct.status);
    EXPECT_EQ(run.output, direct.output);
    EXPECT_NE(run.output.find("bad.c:1:"), std::string::npos) << run.output;
    EXPECT_EQ(entries(), (std::vector<std::string>{"bad.c", "calc.c", "fast.asm"}));

    writeFile(dir / "bad.asm", "    mov eax, [\n");
    run = in(std::string(HLMCC_PATH) + " -c bad.asm");
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.output.find("bad.asm:1: error"), std::string::npos) << run.output;
    EXPECT_FALSE(fs::exists(dir / "bad.OBJ"));

    // Objects the converter refuses: its one line names the user's source
    // (never hlmcc's temporary), with the advice.
    writeFile(dir / "tls.c", "__thread int counter;\nint get(void) { return counter; }\n");
    writeFile(dir / "complex.c", "_Complex double mul(_Complex double a, _Complex double b) { return a * b; }\n");
    writeFile(dir / "small.asm", "segment _TEXT public class=CODE\nglobal f\nf: ret\n");
    struct Refused {
        const char* source;
        const char* advice;
    };
    const Refused refused[] = {
        {"tls.c", "compile with"},
        {"complex.c", "__muldc3 is a compiler helper that nothing in the kit defines"},
        {"small.asm", "add use32"},
    };
    for (const Refused& r : refused) {
        run = in(std::string(HLMCC_PATH) + " -c " + r.source);
        EXPECT_EQ(run.status, 1) << r.source;
        EXPECT_EQ(run.output.rfind(std::string("omfconv: ") + r.source + ": ", 0), 0u) << run.output;
        EXPECT_NE(run.output.find(r.advice), std::string::npos) << run.output;
        EXPECT_EQ(run.output.find('\n'), run.output.size() - 1) << run.output;
        EXPECT_EQ(run.output.find(".TMP"), std::string::npos) << run.output;
        fs::remove(dir / r.source);
    }

    // A compiler that cannot be started: the shell's status for it, and who
    // could not start what.
    run = in(std::string("CC=no-such-compiler ") + HLMCC_PATH + " -c calc.c");
    EXPECT_EQ(run.status, 127);
    EXPECT_EQ(run.output.rfind("hlmcc: no-such-compiler: cannot run: ", 0), 0u) << run.output;
    EXPECT_EQ(entries(), (std::vector<std::string>{"bad.asm", "bad.c", "calc.c", "fast.asm"}));
}

TEST_F(HlmccProgram, TheKitHeadersBesideIt) {
    fs::path hlmcc = makeKit(temp.path() / "kit");
    writeFile(temp.path() / "kit/include/hlmkit/probe.h", "#define KIT_VALUE 7\n");
    writeFile(dir / "use.c", "#include <probe.h>\nint value = KIT_VALUE;\n");
    Outcome run = in(hlmcc.string() + " -c use.c");
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(fs::exists(dir / "use.OBJ"));

    // The user's -I directories come first.
    fs::create_directories(dir / "mine");
    writeFile(dir / "mine/probe.h", "#define KIT_VALUE 8\n");
    writeFile(temp.path() / "kit/include/hlmkit/probe.h", "#error the kit's header was used\n");
    run = in(hlmcc.string() + " -Imine -c use.c");
    EXPECT_EQ(run.status, 0) << run.output;

    // The host's headers are not searched.
    writeFile(dir / "host.c", "#include <stddef.h>\nsize_t n;\n");
    run = in(hlmcc.string() + " -c host.c");
    EXPECT_NE(run.status, 0);
    EXPECT_NE(run.output.find("stddef.h"), std::string::npos) << run.output;

    // CC may carry arguments of its own.
    writeFile(dir / "cc.c", "#if FROM_CC != 3\n#error CC's words were lost\n#endif\nint z;\n");
    run = in("CC='gcc -DFROM_CC=3' " + hlmcc.string() + " -c cc.c");
    EXPECT_EQ(run.status, 0) << run.output;
}

TEST_F(HlmccProgram, DependencyFilesNameTheObject) {
    writeFile(dir / "calc.h", "int calc_eval(int a, int b);\n");
    writeFile(dir / "calc.c", std::string("#include \"calc.h\"\n") + calcSource);
    writeFile(dir / "fast.inc", "%define TWO 2\n");
    writeFile(dir / "fast.asm", std::string("%include \"fast.inc\"\n") + fastSource);
    fs::create_directories(dir / "obj");
    Outcome run = in(std::string(HLMCC_PATH) + " -MD -c calc.c -o obj/calc.OBJ && " + HLMCC_PATH +
                     " -MD -c fast.asm -o obj/fast.OBJ");
    ASSERT_EQ(run.status, 0) << run.output;
    std::string cDeps = readFile(dir / "obj/calc.d");
    std::string asmDeps = readFile(dir / "obj/fast.d");
    EXPECT_EQ(cDeps.rfind("obj/calc.OBJ:", 0), 0u) << cDeps;
    EXPECT_NE(cDeps.find("calc.h"), std::string::npos) << cDeps;
    EXPECT_EQ(asmDeps.rfind("obj/fast.OBJ", 0), 0u) << asmDeps;
    EXPECT_NE(asmDeps.find("fast.inc"), std::string::npos) << asmDeps;
    EXPECT_EQ(packaging_test::filesBelow(dir / "obj"),
              (std::vector<std::string>{"calc.OBJ", "calc.d", "fast.OBJ", "fast.d"}));
}

TEST_F(HlmccProgram, HelpVersionAndUsage) {
    Outcome help = in(std::string(HLMCC_PATH) + " --help");
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.output.rfind("usage: hlmcc", 0), 0u) << help.output;
    Outcome version = in(std::string(HLMCC_PATH) + " --version");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.output.rfind("hlmcc (hlmkit) ", 0), 0u) << version.output;

    struct Case {
        const char* args;
        const char* message;
    };
    const Case cases[] = {
        {"", "no source file given"},
        {"calc.c", "give -c"},
        {"-c calc.c fast.asm -o X.OBJ", "-o names one object, but 2 sources"},
        {"-c notes.txt", "notes.txt: not a source"},
        {"-S calc.c", "-S is not available"},
        {"-g -gsplit-dwarf -c calc.c", "-gsplit-dwarf is not available"},  // its .dwo would be left
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        Outcome run = in(std::string(HLMCC_PATH) + " " + c.args);
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
    }
    EXPECT_EQ(entries(), (std::vector<std::string>{"calc.c", "fast.asm"}));
}

// A compile with debugging information keeps the compiler's ELF object as
// NAME.o beside the object (where hlmrun --gdb looks for it, beside the
// module); it is the very object the 386 object was converted from.
// Without debugging information, and for nasm, nothing more is left.
TEST_F(HlmccProgram, DebuggingInformationKeepsTheElfObject) {
    writeFile(dir / "twice.S",
              "    .text\n    .globl twice\ntwice:\n    movl 4(%esp), %eax\n"
              "    addl %eax, %eax\n    ret\n");
    struct Case {
        const char* options;
        const char* source;
        bool kept;
    };
    const Case cases[] = {
        {"-g -O0", "calc.c", true}, {"-ggdb -O2", "calc.c", true},   {"-g", "twice.S", true},
        {"-O2", "calc.c", false},   {"-g -O2 -g0", "calc.c", false}, {"-g", "fast.asm", false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.options) + " " + c.source);
        fs::path out = dir / ("out" + std::to_string(n++));
        fs::create_directories(out);
        // An earlier ELF object there is replaced.
        if (c.kept) writeFile(out / "OBJECT.o", "earlier");
        Outcome run =
            in(std::string(HLMCC_PATH) + " " + c.options + " -c " + c.source + " -o " + (out / "OBJECT.OBJ").string());
        ASSERT_EQ(run.status, 0) << run.output;
        EXPECT_EQ(run.output, "");
        if (!c.kept) {
            EXPECT_EQ(packaging_test::filesBelow(out), std::vector<std::string>{"OBJECT.OBJ"});
            continue;
        }
        EXPECT_EQ(packaging_test::filesBelow(out), (std::vector<std::string>{"OBJECT.OBJ", "OBJECT.o"}));
        std::string elf = readFile(out / "OBJECT.o");
        EXPECT_EQ(elf.substr(0, 4),
                  "\x7f"
                  "ELF");
        EXPECT_NE(elf.find(".debug_info"), std::string::npos);
        Outcome again = in(std::string(OMFCONV_PATH) + " --name " + c.source + " " + (out / "OBJECT.o").string() + " " +
                           (out / "AGAIN.OBJ").string());
        ASSERT_EQ(again.status, 0) << again.output;
        // The module header record names the converter's input, which was
        // hlmcc's temporary where the source has no file symbol (.S).
        EXPECT_EQ(afterHeaderRecord(readFile(out / "AGAIN.OBJ")), afterHeaderRecord(readFile(out / "OBJECT.OBJ")));
    }

    // An object named NAME.o itself (any case): the object wins, and hlmcc
    // says why the ELF object is not kept.
    fs::create_directories(dir / "clash");
    Outcome run = in(std::string(HLMCC_PATH) + " -g -c calc.c -o clash/CALC.O");
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output,
              "hlmcc: clash/CALC.O: the ELF object with the debugging information is not kept: it would take this "
              "object's own name (name the object .OBJ)\n");
    EXPECT_EQ(packaging_test::filesBelow(dir / "clash"), std::vector<std::string>{"CALC.O"});
    EXPECT_EQ(readFile(dir / "clash/CALC.O").substr(0, 1), "\x80");

    // The ELF object cannot be put in place (a read-only file of that name):
    // status 1, and the earlier object and ELF object both stay as they
    // were, so the failed compile is not taken for a finished one.
    fs::create_directories(dir / "stuck");
    writeFile(dir / "stuck/CALC.OBJ", "earlier object");
    writeFile(dir / "stuck/CALC.o", "earlier elf");
    fs::permissions(dir / "stuck/CALC.o", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    run = in(std::string(HLMCC_PATH) + " -g -c calc.c -o stuck/CALC.OBJ");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.output.rfind("hlmcc: stuck/CALC.o: cannot write the ELF object with the debugging information", 0),
              0u)
        << run.output;
    EXPECT_EQ(packaging_test::filesBelow(dir / "stuck"), (std::vector<std::string>{"CALC.OBJ", "CALC.o"}));
    EXPECT_EQ(readFile(dir / "stuck/CALC.OBJ"), "earlier object");
    EXPECT_EQ(readFile(dir / "stuck/CALC.o"), "earlier elf");
}

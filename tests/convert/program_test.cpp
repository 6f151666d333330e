// The omfconv program: usage, help, version and exit statuses, the one-line
// error text, an output that is replaced only by a complete result, and
// conversion in place, with no temporary file left behind.
#include <gtest/gtest.h>

#include <algorithm>

#include "convert/program.h"
#include "support.h"

using namespace convert_test;

namespace {

// Builds a shell command line. The program's path is quoted so that spaces in it survive, while
// the arguments are left for the shell to split, which lets a test pass '' for an empty argument
// or add a redirection.
std::string omfconv(const std::string& arguments) { return std::string("'") + OMFCONV_PATH + "' " + arguments; }

// The names in a directory.
std::vector<std::string> listing(const Scratch& dir) {
    std::vector<std::string> names;
    // Lists hidden files too, so a leftover temporary file would show up. The iteration order is
    // unspecified, hence the sort before names are compared with a fixed list.
    for (const auto& entry : std::filesystem::directory_iterator(dir.dir))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A small valid input, one ret instruction (0xC3) and a symbol for it. Tests call this again to
// work out the expected output, so it has to give the same bytes on each call.
Bytes smallElf() {
    ElfBuilder e;
    e.text(bytes({0xC3}));
    e.symbol("f", 0, 1, 2, 1);
    return e.build();
}

}  // namespace

TEST(OmfconvProgram, WrongArgumentsGiveTheUsageAndStatus2) {
    Scratch dir;
    // No operand, one, three, and two of which the input name is empty: the count alone does not
    // make a command line valid.
    for (const char* arguments : {"", "one", "a b c", "'' out"}) {
        std::string output;
        EXPECT_EQ(run(dir.dir, omfconv(arguments), &output), 2) << arguments;
        EXPECT_EQ(output.rfind("usage: omfconv IN OUT\n", 0), 0u) << output;
    }
}

TEST(OmfconvProgram, HelpAndVersionExitZeroAndTouchNothing) {
    Scratch dir;
    std::string output;
    // The files named here do not exist, so status 0 also shows that the help option wins over the
    // operands, before or after them.
    for (const char* arguments : {"--help", "-h", "f.o --help", "--help f.o OUT.OBJ"}) {
        // Standard error is discarded, so the text that is checked must have come from standard
        // output.
        EXPECT_EQ(run(dir.dir, omfconv(arguments) + " 2>/dev/null", &output), 0) << arguments;
        EXPECT_EQ(output.rfind("usage: omfconv IN OUT\n", 0), 0u) << output;
        EXPECT_NE(output.find("--version"), std::string::npos);
    }
    EXPECT_EQ(run(dir.dir, omfconv("--version") + " 2>/dev/null", &output), 0);
    EXPECT_EQ(output.rfind("omfconv (hlmkit) ", 0), 0u) << output;
    // The first line break is the last character, so the version is exactly one line.
    EXPECT_EQ(output.find('\n'), output.size() - 1) << output;
    EXPECT_EQ(listing(dir), std::vector<std::string>{});
}

TEST(OmfconvProgram, ConvertsToANewFileAndInPlace) {
    Scratch dir;
    dir.write("f.o", smallElf());
    std::string output;
    ASSERT_EQ(run(dir.dir, omfconv("f.o F.OBJ"), &output), 0) << output;
    EXPECT_EQ(output, "");
    // The expected bytes come from the library called directly; the program must add nothing of
    // its own to the file.
    Bytes expected = converted(smallElf(), "f.o");
    EXPECT_EQ(dir.read("F.OBJ"), expected);
    // Input and output are the same file, so the input has to be read completely before it is
    // replaced. This overwrites f.o with an object in the other format, and later steps need a
    // fresh input.
    ASSERT_EQ(run(dir.dir, omfconv("f.o f.o"), &output), 0) << output;
    EXPECT_EQ(dir.read("f.o"), expected);
    // An earlier output under another spelling is replaced, not kept beside.
    dir.write("g.o", smallElf());
    // The old g.obj differs from the output name G.OBJ in case alone. The listing below has to
    // show G.OBJ without g.obj, while the input g.o, whose name differs in more than case, stays.
    dir.writeText("g.obj", "older");
    ASSERT_EQ(run(dir.dir, omfconv("g.o G.OBJ"), &output), 0) << output;
    EXPECT_EQ(dir.read("G.OBJ"), converted(smallElf(), "g.o"));
    EXPECT_EQ(listing(dir), (std::vector<std::string>{"F.OBJ", "G.OBJ", "f.o", "g.o"}));
}

TEST(OmfconvProgram, AFailedRunReportsOneLineAndLeavesTheOutputAlone) {
    Scratch dir;
    dir.writeText("OLD.OBJ", "previous contents");
    Bytes bad = smallElf();
    // Byte 18 is the low byte of the ELF header's machine field. The high byte stays 0, so the
    // field reads 62, the number in the expected message.
    bad[18] = 62;  // x86-64
    dir.write("bad.o", bad);
    struct Case {
        const char* arguments;
        const char* message;
    } cases[] = {
        {"bad.o OLD.OBJ", "omfconv: bad.o: ELF machine 62 is not i386; compile with -m32\n"},
        {"missing.o OLD.OBJ", "omfconv: missing.o: cannot open: No such file or directory (error 2)\n"},
        {"bad.o bad.o", "omfconv: bad.o: ELF machine 62 is not i386; compile with -m32\n"},
    };
    // The cases share one directory, so the checks after each run also cover what earlier runs
    // left behind. The third row names bad.o as its own output, and a refusal must leave it
    // intact.
    for (const Case& c : cases) {
        std::string output;
        EXPECT_EQ(run(dir.dir, omfconv(c.arguments), &output), 1) << c.arguments;
        // Compares the whole output, so a second line or a stray warning would fail as well.
        EXPECT_EQ(output, c.message);
        EXPECT_EQ(dir.read("OLD.OBJ"),
                  Bytes({'p', 'r', 'e', 'v', 'i', 'o', 'u', 's', ' ', 'c', 'o', 'n', 't', 'e', 'n', 't', 's'}));
        EXPECT_EQ(dir.read("bad.o"), bad);
        EXPECT_EQ(listing(dir), (std::vector<std::string>{"OLD.OBJ", "bad.o"}));
    }
    // A name from the input with a line break in it stays on the one line.
    ElfBuilder common;
    // Section index 0xFFF2 marks a common symbol in ELF, which the converter refuses by name. The
    // line break in that name must come out as a question mark.
    common.symbol("a\nb", 4, 1, 1, 0xFFF2);
    dir.write("common.o", common.build());
    std::string text;
    EXPECT_EQ(run(dir.dir, omfconv("common.o OLD.OBJ"), &text), 1);
    EXPECT_EQ(text, "omfconv: common.o: symbol a?b is a common symbol; compile with -fno-common\n");

    // An output that cannot be written: the error names the output file,
    // the earlier file stays and no temporary is left.
    dir.write("good.o", smallElf());
    std::string output;
    EXPECT_EQ(run(dir.dir, omfconv("good.o nodir/OUT.OBJ"), &output), 1);
    EXPECT_EQ(output,
              "omfconv: nodir/OUT.OBJ: cannot create a temporary file in its directory: No such file or "
              "directory (error 2)\n");
    // Replacing a file by renaming needs write permission on the directory, not on the file, so
    // this refusal depends on the old file's own mode being respected.
    std::filesystem::permissions(dir.dir / "OLD.OBJ", std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::remove);
    EXPECT_EQ(run(dir.dir, omfconv("good.o OLD.OBJ"), &output), 1);
    EXPECT_EQ(output, "omfconv: OLD.OBJ: cannot replace: Permission denied (error 13)\n");
    EXPECT_EQ(dir.read("OLD.OBJ"),
              Bytes({'p', 'r', 'e', 'v', 'i', 'o', 'u', 's', ' ', 'c', 'o', 'n', 't', 'e', 'n', 't', 's'}));
    EXPECT_EQ(listing(dir), (std::vector<std::string>{"OLD.OBJ", "bad.o", "common.o", "good.o"}));
}

// The run in-process: a warning goes to the error text and the conversion
// still succeeds; refusals and usage errors give their statuses.
TEST(OmfconvProgram, RunsInProcess) {
    Scratch dir;
    Bytes nasmLike;
    format::omf::appendRecord(nasmLike, 0x80, format::omf::Fields().name("a.asm").bytes);
    format::omf::appendRecord(nasmLike, 0x96, format::omf::Fields().name("").name("_TEXT").bytes);
    // A 32-bit segment of 1 byte, named _TEXT (index 2) with the empty class (index 1), which is
    // what sets off the warning.
    format::omf::appendRecord(nasmLike, 0x98, format::omf::Fields().u8(0x69).u16(1).index(2).index(1).index(1).bytes);
    format::omf::appendRecord(nasmLike, 0x8A, bytes({0}));
    dir.write("a.obj", nasmLike);
    std::string out, err;
    EXPECT_EQ(omfconvInProcess({dir.path("a.obj"), dir.path("A.OBJ")}, out, err), 0);
    EXPECT_EQ(err, "omfconv: " + dir.path("a.obj") +
                       ": warning: segment _TEXT looks like code but its class is "
                       "empty, so the linker puts it in the data image; add class=CODE to its segment line\n");
    // Converted here under a different name than the program was given, so equal bytes also show
    // that the input's name does not reach the object.
    EXPECT_EQ(dir.read("A.OBJ"), converted(nasmLike, "a.obj"));
    out.clear(), err.clear();
    EXPECT_EQ(omfconvInProcess({dir.path("missing.o"), dir.path("A.OBJ")}, out, err), 1);
    EXPECT_EQ(err, "omfconv: " + dir.path("missing.o") + ": cannot open: No such file or directory (error 2)\n");
    out.clear(), err.clear();
    EXPECT_EQ(omfconvInProcess({dir.path("a.obj")}, out, err), 2);
    EXPECT_EQ(err.rfind("usage: omfconv IN OUT\n", 0), 0u);
    EXPECT_EQ(out, "");
}

// --name NAME: the lines about the input name NAME (a refusal, a warning, an
// unreadable input), those about the output still the output; the object
// converts as without it; NAME must be given and not be empty.
TEST(OmfconvProgram, NameOptionNamesTheInputInMessages) {
    Scratch dir;
    ElfBuilder common;
    common.symbol("shared", 4, 1, 1, 0xFFF2);
    // The input's real name must not appear in the message below, which is compared as a whole.
    dir.write("HL1234.TMP", common.build());
    std::string output;
    EXPECT_EQ(run(dir.dir, omfconv("--name calc.c HL1234.TMP OUT.OBJ"), &output), 1);
    EXPECT_EQ(output, "omfconv: calc.c: symbol shared is a common symbol; compile with -fno-common\n");
    EXPECT_EQ(run(dir.dir, omfconv("--name calc.c missing.o OUT.OBJ"), &output), 1);
    EXPECT_EQ(output, "omfconv: calc.c: cannot open: No such file or directory (error 2)\n");

    dir.write("f.o", smallElf());
    // The input is good and the output directory is missing, so the message is about the output
    // and keeps its real name in spite of --name.
    EXPECT_EQ(run(dir.dir, omfconv("--name calc.c f.o nodir/OUT.OBJ"), &output), 1);
    EXPECT_EQ(output.rfind("omfconv: nodir/OUT.OBJ: ", 0), 0u) << output;
    ASSERT_EQ(run(dir.dir, omfconv("--name calc.c f.o F.OBJ"), &output), 0) << output;
    EXPECT_EQ(dir.read("F.OBJ"), converted(smallElf(), "f.o"));

    Bytes nasmLike;
    format::omf::appendRecord(nasmLike, 0x80, format::omf::Fields().name("a.asm").bytes);
    format::omf::appendRecord(nasmLike, 0x96, format::omf::Fields().name("").name("_TEXT").bytes);
    format::omf::appendRecord(nasmLike, 0x98, format::omf::Fields().u8(0x69).u16(1).index(2).index(1).index(1).bytes);
    format::omf::appendRecord(nasmLike, 0x8A, bytes({0}));
    dir.write("a.obj", nasmLike);
    std::string out, err;
    EXPECT_EQ(omfconvInProcess({"--name", "fast.asm", dir.path("a.obj"), dir.path("A.OBJ")}, out, err), 0);
    EXPECT_EQ(err.rfind("omfconv: fast.asm: warning: segment _TEXT looks like code", 0), 0u) << err;

    // In turn: no value; f.o taken as the value, which leaves no operands; an empty value; and a
    // valid value with one operand too few.
    for (const char* arguments : {"--name", "--name f.o", "--name '' f.o OUT.OBJ", "--name x f.o"}) {
        EXPECT_EQ(run(dir.dir, omfconv(arguments), &output), 2) << arguments;
        EXPECT_EQ(output.rfind("usage: omfconv IN OUT\n", 0), 0u) << output;
    }
}

// The omfconv program: usage and exit statuses, the one-line error text,
// an output that is replaced only by a complete result, and conversion in
// place.
#include <gtest/gtest.h>

#include "support.h"

using namespace convert_test;

namespace {

std::string omfconv(const std::string& arguments) { return std::string("'") + OMFCONV_PATH + "' " + arguments; }

Bytes smallElf() {
    ElfBuilder e;
    e.text(bytes({0xC3}));
    e.symbol("f", 0, 1, 2, 1);
    return e.build();
}

}  // namespace

TEST(OmfconvProgram, WrongArgumentsGiveTheUsageAndStatus2) {
    Scratch dir;
    for (const char* arguments : {"", "one", "a b c", "'' out"}) {
        std::string output;
        EXPECT_EQ(run(dir.dir, omfconv(arguments), &output), 2) << arguments;
        EXPECT_EQ(output.rfind("usage: omfconv IN OUT\n", 0), 0u) << output;
    }
}

TEST(OmfconvProgram, ConvertsToANewFileAndInPlace) {
    Scratch dir;
    dir.write("f.o", smallElf());
    std::string output;
    ASSERT_EQ(run(dir.dir, omfconv("f.o F.OBJ"), &output), 0) << output;
    EXPECT_EQ(output, "");
    Bytes expected = converted(smallElf(), "f.o");
    EXPECT_EQ(dir.read("F.OBJ"), expected);
    ASSERT_EQ(run(dir.dir, omfconv("f.o f.o"), &output), 0) << output;
    EXPECT_EQ(dir.read("f.o"), expected);
    EXPECT_FALSE(dir.exists("f.o.$$$"));
}

TEST(OmfconvProgram, AFailedRunReportsOneLineAndLeavesTheOutputAlone) {
    Scratch dir;
    dir.writeText("OLD.OBJ", "previous contents");
    Bytes bad = smallElf();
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
    for (const Case& c : cases) {
        std::string output;
        EXPECT_EQ(run(dir.dir, omfconv(c.arguments), &output), 1) << c.arguments;
        EXPECT_EQ(output, c.message);
        EXPECT_EQ(dir.read("OLD.OBJ"), Bytes({'p', 'r', 'e', 'v', 'i', 'o', 'u', 's', ' ', 'c', 'o', 'n', 't', 'e', 'n', 't', 's'}));
        EXPECT_EQ(dir.read("bad.o"), bad);
        EXPECT_FALSE(dir.exists("OLD.OBJ.$$$"));
    }
    // A name from the input with a line break in it stays on the one line.
    ElfBuilder common;
    common.symbol("a\nb", 4, 1, 1, 0xFFF2);
    dir.write("common.o", common.build());
    std::string text;
    EXPECT_EQ(run(dir.dir, omfconv("common.o OLD.OBJ"), &text), 1);
    EXPECT_EQ(text, "omfconv: common.o: symbol a?b is a common symbol; compile with -fno-common\n");

    // An output that cannot be written: the error names the output file.
    dir.write("good.o", smallElf());
    std::string output;
    EXPECT_EQ(run(dir.dir, omfconv("good.o nodir/OUT.OBJ"), &output), 1);
    EXPECT_EQ(output.rfind("omfconv: nodir/OUT.OBJ: cannot create nodir/OUT.OBJ.$$$: ", 0), 0u) << output;
}

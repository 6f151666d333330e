// hlmcc's command line and the tool command lines it makes, in-process.
#include <gtest/gtest.h>

#include "hlmcc/driver.h"

using hlmcc::Invocation;
using hlmcc::parseArguments;
using Words = std::vector<std::string>;

// Checks how the driver reads its arguments and which tool command lines it builds, by comparing
// word lists without starting a compiler or assembler. Invocations from parseArguments go on into
// compilerCommand and the two assembler functions, so those tests rely on the parsing as well.
// Whole lists are mostly compared, which makes word order part of what is checked. A refusal shows
// up as a dos::ProgramExit exception, and the table tests add a trace so that a failure names its
// row.
TEST(HlmccArguments, OptionArgumentsAreNotSources) {
    Invocation got = parseArguments({"-O2", "-I", "inc dir", "-c", "-DX=1", "-include", "pre.h", "-x", "c", "a.c", "-o",
                                     "A.OBJ", "-MD", "-MF", "deps", "-U", "Y", "-Iother"});
    EXPECT_TRUE(got.compileOnly);
    EXPECT_EQ(got.sources, Words{"a.c"});
    EXPECT_EQ(got.output, "A.OBJ");
    // Everything but -c, the -o pair and the source stays, in its original order. "pre.h" and the
    // "c" after -x remain because they are arguments of the options before them.
    EXPECT_EQ(got.options, (Words{"-O2", "-I", "inc dir", "-DX=1", "-include", "pre.h", "-x", "c", "-MD", "-MF", "deps",
                                  "-U", "Y", "-Iother"}));
    // Only include paths, defines and undefines reach this list, and a separate argument is joined
    // to its option: "-U", "Y" becomes "-UY".
    EXPECT_EQ(got.nasmOptions, (Words{"-Iinc dir", "-DX=1", "-UY", "-Iother"}));
    EXPECT_TRUE(got.dependencies);
    EXPECT_TRUE(got.dependencyFileGiven);
    EXPECT_FALSE(got.dependencyTargetGiven);

    // The joined form of -o works too, and parsing alone accepts one output name with two sources.
    EXPECT_EQ(parseArguments({"-c", "-oX.OBJ", "b.asm", "c.c"}).output, "X.OBJ");
    EXPECT_EQ(parseArguments({"-c", "b.asm", "c.c"}).sources, (Words{"b.asm", "c.c"}));
    EXPECT_TRUE(parseArguments({"--help"}).help);
    EXPECT_TRUE(parseArguments({"--version"}).version);
}

TEST(HlmccArguments, Refused) {
    // The rows ending in -o, -I and -MT lack the argument that the option needs. The others ask
    // for modes or debugging output that are refused even though the words are complete.
    for (const Words& args :
         {Words{"-c", "a.c", "-o"}, Words{"-c", "a.c", "-I"}, Words{"-E", "a.c"}, Words{"-S", "a.c"},
          Words{"-M", "a.c"}, Words{"-c", "a.c", "-MT"}, Words{"-c", "a.c", "-g", "-gsplit-dwarf"}}) {
        SCOPED_TRACE(args.back());
        EXPECT_THROW(parseArguments(args), dos::ProgramExit);
    }
}

TEST(HlmccArguments, CommandSplitting) {
    struct Case {
        std::string text;
        Words words;
    };
    // Quotes group text and disappear, and a backslash makes the next blank or quote literal. A
    // quoted empty string still counts as a word, so "gcc ''" gives two words, while blank text
    // gives none.
    const Case cases[] = {
        {"gcc", {"gcc"}},
        {"  ccache\tgcc  -O1 ", {"ccache", "gcc", "-O1"}},
        {"clang '--target=i386 pc' \"-DA=\\\"x\\\"\"", {"clang", "--target=i386 pc", "-DA=\"x\""}},
        {"gcc -DX=a\\ b", {"gcc", "-DX=a b"}},
        // Nothing a shell would expand or run is special here.
        {"gcc $(rm -rf x);`y` *", {"gcc", "$(rm", "-rf", "x);`y`", "*"}},
        {"gcc ''", {"gcc", ""}},
        {"", {}},
        {"   ", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(hlmcc::splitCommand(c.text), c.words);
    }
    // An unclosed quote or a backslash with nothing after it is an error, not a word cut short.
    for (const char* bad : {"gcc 'open", "gcc \"open", "gcc \\"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(hlmcc::splitCommand(bad), dos::ProgramExit);
    }
}

TEST(HlmccArguments, SourceKindsAndObjectNames) {
    struct Case {
        const char* source;
        hlmcc::SourceKind kind;
        const char* object;
    };
    // The kind comes from the extension of the last path component, so "dir.c/README" is not C.
    // Object names drop the directory and keep the letter case of the base name: "src/HELLO.C"
    // gives "HELLO.OBJ". Even an unknown kind gets an object name.
    const Case cases[] = {
        {"calc.c", hlmcc::SourceKind::C, "calc.OBJ"},
        {"src/HELLO.C", hlmcc::SourceKind::C, "HELLO.OBJ"},
        {"/abs/dir.v2/fast.asm", hlmcc::SourceKind::Nasm, "fast.OBJ"},
        {"FAST.ASM", hlmcc::SourceKind::Nasm, "FAST.OBJ"},
        {"x.nasm", hlmcc::SourceKind::Nasm, "x.OBJ"},
        {"start.S", hlmcc::SourceKind::GnuAssembly, "start.OBJ"},
        {"start.s", hlmcc::SourceKind::GnuAssembly, "start.OBJ"},
        {"notes.txt", hlmcc::SourceKind::Unknown, "notes.OBJ"},
        {"dir.c/README", hlmcc::SourceKind::Unknown, "README.OBJ"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        EXPECT_EQ(hlmcc::kindOf(c.source), c.kind);
        EXPECT_EQ(hlmcc::defaultObjectName(c.source), c.object);
    }
}

TEST(HlmccArguments, ToolCommandLines) {
    Invocation plain = parseArguments({"-O2", "-Iinc", "-c", "HELLO.C"});
    Words kit = hlmcc::kitCompilerFlags;
    Words expected = {"ccache", "gcc"};
    expected.insert(expected.end(), kit.begin(), kit.end());
    // The caller's -Iinc stands before the kit's include directory, and gcc searches -I
    // directories from left to right, so the caller's headers are found first. The explicit "-x c"
    // matters because gcc would take the extension .C for C++.
    expected.insert(expected.end(), {"-O2", "-Iinc", "-I/kit/include", "-c", "-o", "T.TMP", "-x", "c", "HELLO.C"});
    EXPECT_EQ(hlmcc::compilerCommand({"ccache", "gcc"}, plain, "HELLO.C", "HELLO.OBJ", "T.TMP", "/kit/include"),
              expected);

    // Dependencies name the object and sit beside it, not the temporary.
    Invocation deps = parseArguments({"-MMD", "-c", "s.S", "-o", "o/s.OBJ"});
    Words command = hlmcc::compilerCommand({"gcc"}, deps, "s.S", "o/s.OBJ", "o/T.TMP", "");
    // Nine words cover everything from -MMD to the source. The dependency file o/s.d is derived
    // from the object name o/s.OBJ, and no -x precedes the assembly source.
    Words tail(command.end() - 9, command.end());
    EXPECT_EQ(tail, (Words{"-MMD", "-MT", "o/s.OBJ", "-MF", "o/s.d", "-c", "-o", "o/T.TMP", "s.S"}));
    Invocation ownDeps = parseArguments({"-MD", "-MT", "x", "-MF", "y.d", "-c", "a.c"});
    command = hlmcc::compilerCommand({"gcc"}, ownDeps, "a.c", "a.OBJ", "T.TMP", "");
    // When the caller gives -MT and -MF, the driver must not add its own, so each appears once.
    EXPECT_EQ(std::count(command.begin(), command.end(), "-MT"), 1);
    EXPECT_EQ(std::count(command.begin(), command.end(), "-MF"), 1);

    Invocation forNasm = parseArguments({"-O2", "-Wall", "-I", "inc", "-DN=1", "-MD", "-c", "fast.asm"});
    // -O2, -Wall and -MD do not reach nasm. Dependencies come from a second command, checked
    // below, which writes o/fast.d and names the object as its target.
    EXPECT_EQ(hlmcc::assemblerCommand({"nasm"}, forNasm, "fast.asm", "T.TMP"),
              (Words{"nasm", "-f", "obj", "-Iinc", "-DN=1", "-o", "T.TMP", "fast.asm"}));
    EXPECT_EQ(hlmcc::assemblerDependencyCommand({"nasm"}, forNasm, "fast.asm", "o/fast.OBJ"),
              (Words{"nasm", "-f", "obj", "-Iinc", "-DN=1", "-M", "-MF", "o/fast.d", "-MT", "o/fast.OBJ", "fast.asm"}));
}

TEST(HlmccArguments, WhichCompilesMakeDebuggingInformation) {
    struct Case {
        Words words;
        bool debugging;
    };
    // The flags act in order. For "-g", "-O2", "-g0" debugging goes on, stays on and goes off.
    // -gtoggle inverts the state reached so far, so alone it turns debugging on and after -g it
    // turns it off. An unknown word such as -gfoo changes nothing.
    const Case cases[] = {
        {{"gcc", "-O2", "-Wall"}, false},
        {{"gcc", "-g"}, true},
        {{"gcc", "-g3", "-O0"}, true},
        {{"gcc", "-ggdb"}, true},
        {{"gcc", "-gdwarf-4"}, true},
        {{"clang", "-gline-tables-only"}, true},
        {{"gcc", "-g", "-O2", "-g0"}, false},  // the last level decides
        {{"gcc", "-g0", "-g2"}, true},
        {{"gcc", "-ggdb0"}, false},
        {{"gcc", "-gz", "-gno-column-info", "-gsplit-dwarf=single"}, false},  // shape, do not ask for it
        {{"gcc", "-gtoggle"}, true},
        {{"gcc", "-g", "-gtoggle"}, false},
        {{"gcc", "-D", "-g", "-I", "-g1"}, false},  // arguments of options
        {{"gcc", "-gfoo"}, false},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const std::string& word : c.words) shown += word + " ";
        SCOPED_TRACE(shown);
        EXPECT_EQ(hlmcc::makesDebugInformation(c.words), c.debugging);
    }
}

TEST(HlmccArguments, DebugObjectNames) {
    struct Case {
        const char* object;
        const char* kept;
    };
    // An .OBJ extension in either case becomes .o, and a name without one gets .o added. The dot
    // in "dir.v2" belongs to the directory, and in "/abs/.OBJ" the leading dot is part of the
    // name, so there .o is added too. An empty result means that no name is available.
    const Case cases[] = {
        {"CALC.OBJ", "CALC.o"},
        {"build/dir.v2/calc.obj", "build/dir.v2/calc.o"},
        {"dir.v2/CALC", "dir.v2/CALC.o"},
        {"/abs/.OBJ", "/abs/.OBJ.o"},
        // The object's own name, in any case: nothing can be kept.
        {"calc.o", ""},
        {"out/CALC.O", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.object);
        EXPECT_EQ(hlmcc::debugObjectName(c.object), c.kept);
    }
}

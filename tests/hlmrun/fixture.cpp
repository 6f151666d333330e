// hlmrun's test workshop (see fixture.h).
#include "fixture.h"

#include <gtest/gtest.h>

#include <iterator>
#include <sstream>

namespace fs = std::filesystem;

namespace hlmrun_test {

namespace {

// Turns module sources into linked modules inside a scratch directory and runs programs there. The
// constructor puts the runtime's objects and import files in place; compileC and assemble then
// make objects and convert them, and link works from a definition file that must already be
// written. The build methods chain these steps in that order. Programs are started by run or
// runWords, which set the directory and give back a Result. A fatal assertion leaves only the
// method it stands in, so callers check each step with ASSERT_NO_FATAL_FAILURE.
std::string readFile(const fs::path& path) { return testsupport::readFile(path); }

// The compiler flags of a module, before the kit's include directory.
const char* const kModuleFlags[] = {"-m32",        "-ffreestanding",       "-fno-pic",
                                    "-fno-common", "-fno-stack-protector", "-nostdinc"};

Result resultOf(const testsupport::RunResult& run) {
    Result result;
    result.status = run.status;
    result.out = run.out;
    result.err = run.err;
    return result;
}

}  // namespace

std::string shellQuoted(const std::string& text) {
    std::string out = "'";
    // A single quote cannot stand inside single quotes, so it closes them, adds an escaped quote
    // and opens them again: it's becomes 'it'\''s'. Empty text gives '', still one word.
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

std::string example(const std::string& path) { return std::string(EXAMPLES_DIR) + "/" + path; }
std::string moduleSource(const std::string& name) { return std::string(MODULE_SOURCES) + "/" + name; }

std::string definition(std::initializer_list<std::string> lines) {
    std::string text;
    // Each line gets CR LF, the last one too: {"OUTPUT a", "INPUT b"} gives "OUTPUT a\r\nINPUT
    // b\r\n".
    for (const std::string& line : lines) text += line + "\r\n";
    return text;
}

Workshop::Workshop() : ScratchDir(Aside) {
    for (const auto& entry : fs::directory_iterator(RUNTIME_DIR)) {
        std::string ext = entry.path().extension().string();
        // The comparison is case-sensitive, so only upper-case extensions are copied. With the
        // copies in place, definition files can name them without a path.
        if (ext == ".OBJ" || ext == ".IMP") fs::copy_file(entry.path(), path() / entry.path().filename());
    }
}

// The command goes through a shell, so pipes, redirections and variable assignments work, and
// paths in it need shellQuoted.
Result Workshop::run(const std::string& command, const std::string& input) const {
    testsupport::RunOptions options;
    options.directory = path();
    options.input = input;
    return resultOf(testsupport::runShell(command, options));
}

// Each argument is passed on as one word, so paths with spaces need no quoting here.
Result Workshop::runWords(const std::string& program, const std::vector<std::string>& args) const {
    testsupport::RunOptions options;
    options.directory = path();
    return resultOf(testsupport::runProgram(program, args, options));
}

Result Workshop::hlmrun(const std::string& arguments, const std::string& input) const {
    // Only the program's path is quoted; the arguments are pasted in as they are, so callers quote
    // characters such as * themselves.
    return run(shellQuoted(HLMRUN_PATH) + " " + arguments, input);
}

void Workshop::compileC(const std::string& sourcePath, const std::string& object, const std::string& optimisation,
                        const std::string& compiler) const {
    // The intermediate name is built from the object's, such as CALC.OBJ.elf.o, so two sources in
    // one workshop do not overwrite each other's file.
    std::string elf = object + ".elf.o";
    std::vector<std::string> args(std::begin(kModuleFlags), std::end(kModuleFlags));
    args.insert(args.end(), {"-I" + std::string(INCLUDE_DIR), "-I" + fs::path(sourcePath).parent_path().string()});
    std::istringstream options(optimisation);  // one or more words, such as "-O2 -g"
    for (std::string word; options >> word;) args.push_back(word);
    // The language is given outright because compilers take an upper-case .C extension, as in
    // HELLO.C, for C++.
    args.insert(args.end(), {"-x", "c", "-c", "-o", elf, sourcePath});
    Result compiled = runWords(compiler, args);
    ASSERT_EQ(compiled.status, 0) << sourcePath << ":\n" << compiled.err;
    Result converted = runWords(OMFCONV_PATH, {elf, object});
    ASSERT_EQ(converted.status, 0) << sourcePath << ":\n" << converted.out << converted.err;
}

void Workshop::assemble(const std::string& sourcePath, const std::string& object) const {
    // nasm's own object also goes through the converter, so link gets converted objects from both
    // kinds of source.
    std::string raw = object + ".nasm.obj";
    Result assembled = runWords(NASM_PATH, {"-f", "obj", "-o", raw, sourcePath});
    ASSERT_EQ(assembled.status, 0) << sourcePath << ":\n" << assembled.out << assembled.err;
    Result converted = runWords(OMFCONV_PATH, {raw, object});
    ASSERT_EQ(converted.status, 0) << sourcePath << ":\n" << converted.out << converted.err;
}

void Workshop::link(const std::string& defName) const {
    // The name has no extension and may differ in case from the file: "hello" stands for
    // HELLO.DEF.
    Result linked = runWords(HLMLINKR_PATH, {defName});
    ASSERT_EQ(linked.status, 0) << linked.out << linked.err;
    // A zero status is not enough: a warning in the linker's output fails the test as well, though
    // without ending this method.
    EXPECT_EQ(linked.out.find("WARNING"), std::string::npos) << linked.out;
    EXPECT_EQ(linked.out.find("ERROR"), std::string::npos) << linked.out;
}

void Workshop::buildHello() const {
    ASSERT_NO_FATAL_FAILURE(compileC(example("hello/HELLO.C"), "HELLO.OBJ"));
    write("HELLO.DEF", readFile(example("hello/HELLO.DEF")));
    ASSERT_NO_FATAL_FAILURE(link("hello"));
}

// The options and the compiler apply to the two C sources only; the nasm part is the same in each
// variant.
void Workshop::buildCalc(const std::string& optimisation, const std::string& compiler) const {
    ASSERT_NO_FATAL_FAILURE(compileC(example("calc/CALC.C"), "CALC.OBJ", optimisation, compiler));
    ASSERT_NO_FATAL_FAILURE(compileC(example("calc/CALCOPS.C"), "CALCOPS.OBJ", optimisation, compiler));
    ASSERT_NO_FATAL_FAILURE(assemble(example("calc/CALCASM.ASM"), "CALCASM.OBJ"));
    write("CALC.DEF", readFile(example("calc/CALC.DEF")));
    ASSERT_NO_FATAL_FAILURE(link("calc"));
}

void Workshop::buildMathLib() const {
    ASSERT_NO_FATAL_FAILURE(compileC(example("autoload/MATHLIB.C"), "MATHLIB.OBJ"));
    write("MATHLIB.DEF", readFile(example("autoload/MATHLIB.DEF")));
    ASSERT_NO_FATAL_FAILURE(link("mathlib"));
}

// Makes only the user's module; a run also needs MATHLIB.HLM, which buildMathLib makes.
void Workshop::buildMathUser() const {
    ASSERT_NO_FATAL_FAILURE(compileC(example("autoload/MATHUSER.C"), "MATHUSER.OBJ"));
    write("MATHUSER.DEF", readFile(example("autoload/MATHUSER.DEF")));
    ASSERT_NO_FATAL_FAILURE(link("mathuser"));
}

void Workshop::buildEcho() const {
    ASSERT_NO_FATAL_FAILURE(compileC(example("echo/ECHO.C"), "ECHO.OBJ"));
    write("ECHO.DEF", readFile(example("echo/ECHO.DEF")));
    ASSERT_NO_FATAL_FAILURE(link("echo"));
}

}  // namespace hlmrun_test

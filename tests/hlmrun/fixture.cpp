// hlmrun's test workshop (see fixture.h).
#include "fixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace hlmrun_test {

namespace {

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

const char kModuleFlags[] = " -m32 -ffreestanding -fno-pic -fno-common -fno-stack-protector -nostdinc -I";

}  // namespace

std::string shellQuoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

std::string example(const std::string& path) { return std::string(EXAMPLES_DIR) + "/" + path; }
std::string moduleSource(const std::string& name) { return std::string(MODULE_SOURCES) + "/" + name; }

std::string definition(std::initializer_list<std::string> lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    return text;
}

Workshop::Workshop() {
    static std::atomic<int> counter{0};
    dir_ = fs::temp_directory_path() / ("hlmrun-test-" + std::to_string(getpid()) + "-" + std::to_string(counter++));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    for (const auto& entry : fs::directory_iterator(RUNTIME_DIR)) {
        std::string ext = entry.path().extension().string();
        if (ext == ".OBJ" || ext == ".IMP") fs::copy_file(entry.path(), dir_ / entry.path().filename());
    }
}

Workshop::~Workshop() {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
}

void Workshop::write(const std::string& name, const std::string& bytes) const {
    fs::create_directories((dir_ / name).parent_path());
    std::ofstream out(dir_ / name, std::ios::binary);
    out << bytes;
}

std::string Workshop::read(const std::string& name) const { return readFile(dir_ / name); }

Result Workshop::run(const std::string& command, const std::string& input) const {
    std::string in = "/dev/null";
    if (!input.empty()) {
        write(".stdin", input);
        in = ".stdin";
    }
    std::string full = "cd " + shellQuoted(dir_.string()) + " && ( " + command + " ) >.stdout 2>.stderr <" + in;
    int raw = std::system(full.c_str());
    Result result;
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    result.out = read(".stdout");
    result.err = read(".stderr");
    return result;
}

Result Workshop::hlmrun(const std::string& arguments, const std::string& input) const {
    return run(shellQuoted(HLMRUN_PATH) + " " + arguments, input);
}

void Workshop::compileC(const std::string& sourcePath, const std::string& object, const std::string& optimisation,
                        const std::string& compiler) const {
    std::string elf = object + ".elf.o";
    Result compiled = run(shellQuoted(compiler) + kModuleFlags + shellQuoted(INCLUDE_DIR) + " -I" +
                          shellQuoted(fs::path(sourcePath).parent_path().string()) + " " + optimisation +
                          " -x c -c -o " + shellQuoted(elf) + " " + shellQuoted(sourcePath));
    ASSERT_EQ(compiled.status, 0) << sourcePath << ":\n" << compiled.err;
    Result converted = run(shellQuoted(OMFCONV_PATH) + " " + shellQuoted(elf) + " " + shellQuoted(object));
    ASSERT_EQ(converted.status, 0) << sourcePath << ":\n" << converted.out << converted.err;
}

void Workshop::assemble(const std::string& sourcePath, const std::string& object) const {
    std::string raw = object + ".nasm.obj";
    Result assembled = run(shellQuoted(NASM_PATH) + " -f obj -o " + shellQuoted(raw) + " " + shellQuoted(sourcePath));
    ASSERT_EQ(assembled.status, 0) << sourcePath << ":\n" << assembled.out << assembled.err;
    Result converted = run(shellQuoted(OMFCONV_PATH) + " " + shellQuoted(raw) + " " + shellQuoted(object));
    ASSERT_EQ(converted.status, 0) << sourcePath << ":\n" << converted.out << converted.err;
}

void Workshop::link(const std::string& defName) const {
    Result linked = run(shellQuoted(HLMLINKR_PATH) + " " + defName);
    ASSERT_EQ(linked.status, 0) << linked.out << linked.err;
    EXPECT_EQ(linked.out.find("WARNING"), std::string::npos) << linked.out;
    EXPECT_EQ(linked.out.find("ERROR"), std::string::npos) << linked.out;
}

void Workshop::buildHello() const {
    ASSERT_NO_FATAL_FAILURE(compileC(example("hello/HELLO.C"), "HELLO.OBJ"));
    write("HELLO.DEF", readFile(example("hello/HELLO.DEF")));
    ASSERT_NO_FATAL_FAILURE(link("hello"));
}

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

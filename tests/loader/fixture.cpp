// The loader tests' scratch directories and program runners (see fixture.h).
#include "fixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace loader_test {

namespace {

// Gives each loader test its own directory and drives the external tools there through the shell.
// A test usually compiles or assembles sources into objects, links them by definition file and
// then loads the result. Every tool goes through Workshop::run, which captures status and output,
// and paths are quoted here first: it's becomes 'it'\''s'. The build steps assert success
// themselves, while load hands its result back for the test to judge.
std::string shellQuoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// A file that cannot be opened reads as an empty string, not as an error.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The converter that turns an assembler's or compiler's object into the
// linker's 386 form.
std::string converter() { return shellQuoted(OMFCONV_PATH); }

}  // namespace

std::string moduleSource(const std::string& name) { return std::string(MODULE_SOURCES) + "/" + name; }

std::string definition(std::initializer_list<std::string> lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    return text;
}

Workshop::Workshop() {
    static std::atomic<int> counter{0};
    // The process id separates test programs running at once and the counter separates workshops
    // within one. A directory left by an earlier process with the same id is cleared first.
    dir_ = fs::temp_directory_path() /
           ("hlm-loader-" + std::to_string(getpid()) + "-" + std::to_string(counter++));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    for (const auto& entry : fs::directory_iterator(RUNTIME_DIR)) {
        std::string ext = entry.path().extension().string();
        if (ext == ".OBJ" || ext == ".IMP") fs::copy_file(entry.path(), dir_ / entry.path().filename());
    }
}

Workshop::~Workshop() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
}

void Workshop::write(const std::string& name, const std::string& bytes) const {
    std::ofstream out(dir_ / name, std::ios::binary);
    out << bytes;
}

std::string Workshop::read(const std::string& name) const { return readFile(dir_ / name); }

Result Workshop::run(const std::string& command) const {
    // The parentheses make the redirections cover the whole command, even one joined with && or a
    // pipe. Each run overwrites the capture files of the run before.
    std::string full = "cd " + shellQuoted(dir_.string()) + " && ( " + command + " ) >.stdout 2>.stderr </dev/null";
    int raw = std::system(full.c_str());
    Result result;
    // Stays -1 when the shell did not exit normally, which no real exit status can equal.
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    result.out = read(".stdout");
    result.err = read(".stderr");
    return result;
}

// A failed ASSERT returns only from this function, so the calling test carries on unless it checks
// for the failure.
void Workshop::compileC(const std::string& source, const std::string& object, const std::string& optimisation,
                        const std::string& compiler) const {
    std::string elf = object + ".elf.o";
    Result compiled = run(shellQuoted(compiler) + " -m32 " + optimisation +
                          " -ffreestanding -fno-pic -fno-common -fno-stack-protector -I" +
                          shellQuoted(MODULE_SOURCES) + " -c -o " + shellQuoted(elf) + " " + shellQuoted(moduleSource(source)));
    ASSERT_EQ(compiled.status, 0) << source << ":\n" << compiled.err;
    Result converted = run(converter() + " " + shellQuoted(elf) + " " + shellQuoted(object));
    ASSERT_EQ(converted.status, 0) << source << ":\n" << converted.out << converted.err;
}

// Unlike in compileC, the source name is used as given, so a relative one is looked up in the
// scratch directory.
void Workshop::assemble(const std::string& source, const std::string& object) const {
    std::string raw = object + ".nasm.obj";
    Result assembled = run(shellQuoted(NASM_PATH) + " -f obj -o " + shellQuoted(raw) + " " + shellQuoted(source));
    ASSERT_EQ(assembled.status, 0) << source << ":\n" << assembled.out << assembled.err;
    Result converted = run(converter() + " " + shellQuoted(raw) + " " + shellQuoted(object));
    ASSERT_EQ(converted.status, 0) << source << ":\n" << converted.out << converted.err;
}

void Workshop::link(const std::string& defName) const {
    Result linked = run(shellQuoted(HLMLINKR_PATH) + " " + defName);
    ASSERT_EQ(linked.status, 0) << linked.out << linked.err;
    // A clean link prints the banner, the "Linking" line and the version
    // line only: a warning or an error would add more.
    EXPECT_EQ(linked.out.find("WARNING"), std::string::npos) << linked.out;
    // Status 0 alone is not taken as proof of a clean link, so the output is searched as well.
    EXPECT_EQ(linked.out.find("ERROR"), std::string::npos) << linked.out;
}

Result Workshop::load(const std::string& arguments) const { return run(shellQuoted(HLMLOAD32_PATH) + " " + arguments); }

}  // namespace loader_test

// Helpers for hlmrun's tests: a fresh scratch directory per test holding
// copies of the kit's runtime pieces, runners for the compiler (with the
// kit's headers), the assembler, the converter, the linker and hlmrun, and
// builders for the example modules.
#pragma once

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string>

#include "format/module_format.h"
#include "tests/support/import_list.h"
#include "tests/support/scratch.h"

namespace hlmrun_test {

struct Result {
    int status = -1;  // exit status; -1 when the shell did not exit normally
    std::string out, err;
};

// A tests/support scratch directory (not made current) with PRELUDE.OBJ,
// HLMRT.OBJ and the .IMP files; write() and read() take names relative to it.
class Workshop : public testsupport::ScratchDir {
public:
    Workshop();

    const std::filesystem::path& dir() const { return path(); }

    // Runs a shell command in the directory, capturing both streams;
    // standard input is `input` (empty: /dev/null).
    Result run(const std::string& command, const std::string& input = "") const;
    // hlmrun with the given (shell-quoted) arguments.
    Result hlmrun(const std::string& arguments, const std::string& input = "") const;

    // The compiler (gcc unless given) with the kit's module flags and
    // headers and the option words of `optimisation`, then the converter,
    // giving OBJECT.
    void compileC(const std::string& sourcePath, const std::string& object, const std::string& optimisation = "-O2",
                  const std::string& compiler = GCC_PATH) const;
    // nasm -f obj, then the converter.
    void assemble(const std::string& sourcePath, const std::string& object) const;
    // hlmlinkr on NAME.DEF; the link must be clean (status 0, no messages).
    void link(const std::string& defName) const;

    // The examples of examples/, built here: NAME.HLM and NAME.MAP.
    void buildHello() const;
    void buildCalc(const std::string& optimisation = "-O2", const std::string& compiler = GCC_PATH) const;
    void buildMathLib() const;
    void buildMathUser() const;
    void buildEcho() const;

private:
    // A program with argument words in the directory, both streams captured.
    Result runWords(const std::string& program, const std::vector<std::string>& args) const;
};

std::string example(const std::string& path);       // a file of examples/
std::string moduleSource(const std::string& name);  // a file of tests/hlmrun/modules/
std::string shellQuoted(const std::string& text);

// A definition file text from its lines (CR LF line ends).
std::string definition(std::initializer_list<std::string> lines);

inline uint32_t u32(const std::string& bytes, std::size_t at) {
    auto b = [&](std::size_t i) { return uint32_t(uint8_t(bytes.at(at + i))); };
    return b(0) | b(1) << 8 | b(2) << 16 | b(3) << 24;
}
inline void putU32(std::string& bytes, std::size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes.at(at + i) = char(value >> (8 * i));
}

}  // namespace hlmrun_test

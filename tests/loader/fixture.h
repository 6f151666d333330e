// Helpers for the loader's end-to-end tests: a fresh scratch directory per
// test holding copies of the runtime pieces, and runners for the compiler,
// the assembler, the converter, the linker and the loader.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace loader_test {

struct Result {
    int status = -1;
    std::string out, err;
};

class Workshop {
public:
    Workshop();   // a fresh directory with PRELUDE.OBJ and the .IMP files
    ~Workshop();  // removes it
    Workshop(const Workshop&) = delete;
    Workshop& operator=(const Workshop&) = delete;

    const std::filesystem::path& dir() const { return dir_; }
    void write(const std::string& name, const std::string& bytes) const;
    std::string read(const std::string& name) const;

    // Runs a shell command in the directory, capturing both streams.
    Result run(const std::string& command) const;

    // gcc (or the given compiler) -m32 <flags> -c, then the converter,
    // giving OBJECT (upper case).
    void compileC(const std::string& source, const std::string& object, const std::string& optimisation,
                  const std::string& compiler = GCC_PATH) const;
    // nasm -f obj, then the converter.
    void assemble(const std::string& source, const std::string& object) const;
    // hlmlinkr on NAME.DEF; the link must be clean (status 0, no messages).
    void link(const std::string& defName) const;
    Result load(const std::string& arguments) const;

private:
    std::filesystem::path dir_;
};

// The source folder of the test modules.
std::string moduleSource(const std::string& name);

// A definition file text from its lines (CR LF line ends).
std::string definition(std::initializer_list<std::string> lines);

inline uint32_t u32(const std::string& bytes, std::size_t at) {
    auto b = [&](std::size_t i) { return uint32_t(uint8_t(bytes.at(at + i))); };
    return b(0) | b(1) << 8 | b(2) << 16 | b(3) << 24;
}
inline void putU32(std::string& bytes, std::size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes.at(at + i) = char(value >> (8 * i));
}

}  // namespace loader_test

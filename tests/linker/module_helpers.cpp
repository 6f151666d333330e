// Helpers for the tests that read module files (see module_helpers.h).
#include "module_helpers.h"

namespace module_helpers {

Result runLink(const std::string& argument, const std::string& environment, const char* program) {
    return run_helpers::runProgram(program ? program : HLMLINKR_PATH, argument, "", environment);
}

std::string banner() { return "\r\nOrvane Halvern Loadable Module Linker, Version 2.71 R \r\n"; }

std::string le32(uint32_t value) {
    std::string out(4, '\0');
    // Shifting puts the low byte first whatever the host's byte order: 0x40000006 becomes 06 00 00
    // 40.
    for (int i = 0; i < 4; ++i) out[i] = char(value >> (8 * i));
    return out;
}

std::string pad(const std::string& text, std::size_t width) {
    // Cutting comes before filling, so the result has exactly width characters: "_TEXT" at 20 gets
    // 15 blanks.
    std::string out = text.substr(0, width);
    out.resize(width, ' ');
    return out;
}

std::string definition(const std::string& output, const std::string& inputs, const std::string& extra) {
    // The DATE line is already ended here, so extra starts on a new line.
    return "OUTPUT " + output + "\r\nINPUT " + inputs + "\r\nDESCRIPTION \"Test\"\r\nVERSION 1,0\r\nDATE 1,2,2026\r\n" +
           extra;
}

}  // namespace module_helpers

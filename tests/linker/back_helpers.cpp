// Helpers for the linker back-end tests (see back_helpers.h).
#include "back_helpers.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace back_test {

Scratch::Scratch() {
    previous_ = fs::current_path();
    std::string pattern = (fs::temp_directory_path() / "back_XXXXXX").string();
    // mkdtemp writes the final name over the X characters, so it needs the string's own writable
    // buffer.
    char* made = ::mkdtemp(pattern.data());
    path_ = made ? fs::path(made) : fs::temp_directory_path();
    fs::current_path(path_);
}

Scratch::~Scratch() {
    // The error_code overloads keep the destructor from throwing. The old working directory is
    // restored first, so the process does not stand in the one being removed.
    std::error_code ignored;
    fs::current_path(previous_, ignored);
    fs::remove_all(path_, ignored);
}

// Binary mode keeps CR LF and Ctrl-Z as given. The temporary stream closes at the end of the
// statement, so a program started next sees the whole file.
void Scratch::write(const std::string& name, const std::string& bytes) const {
    std::ofstream(path_ / name, std::ios::binary) << bytes;
}

// A file that can't be opened reads as an empty string; use exists() to tell the two apart.
std::string Scratch::read(const std::string& name) const {
    std::ifstream in(path_ / name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool Scratch::exists(const std::string& name) const { return fs::exists(path_ / name); }

// The argument goes to the shell unquoted, so it may hold several words. Input comes from
// /dev/null, and only standard output is captured.
Result runLink(const std::string& argument, const std::string& environment, const char* program) {
    Result result;
    std::string command = (environment.empty() ? "" : "env " + environment + " ") + "'" +
                          (program ? program : HLMLINKR_PATH) + "' " + argument + " </dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return result;
    char buffer[4096];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.console.append(buffer, got);
    int status = ::pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

std::string banner() { return "\r\nOrvane Halvern Loadable Module Linker, Version 2.71 R \r\n"; }

std::string le32(uint32_t value) {
    // Lowest byte first: 0x11223344 becomes 44 33 22 11.
    std::string out(4, '\0');
    for (int i = 0; i < 4; ++i) out[i] = char(value >> (8 * i));
    return out;
}

// Cuts or fills to exactly width characters: "ab" at width 4 gets two spaces, "abcdef" becomes
// "abcd".
std::string pad(const std::string& text, std::size_t width) {
    std::string out = text.substr(0, width);
    out.resize(width, ' ');
    return out;
}

omf::ObjectFile moduleStart(const std::string& name, const std::vector<std::string>& moreNames) {
    omf::ObjectFile object;
    std::vector<std::string> names = {"CODE", "_TEXT", "DATA", "_DATA"};
    // OMF name indices count from 1, so the first of moreNames is 5.
    names.insert(names.end(), moreNames.begin(), moreNames.end());
    object.theadr(name).comment386().lnames(names);
    return object;
}

// The fixed version and date give "Version: 1.00   (01\02\26)" on the console whatever the day of
// the run.
std::string definition(const std::string& output, const std::string& inputs, const std::string& extra) {
    return "OUTPUT " + output + "\r\nINPUT " + inputs + "\r\nDESCRIPTION \"Test\"\r\nVERSION 1,0\r\nDATE 1,2,2026\r\n" +
           extra;
}

}  // namespace back_test

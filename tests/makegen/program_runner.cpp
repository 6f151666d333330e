// Running a program under test with fork and exec, its output collected
// through two files so neither stream can block the other.
#include "program_runner.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace testkit {

namespace {

// Runs a program in a child process and hands back its exit status and output, and supplies the
// temporary directories and text helpers that go with it. runProgram creates a TempDir for two
// capture files, forks, points the child's streams at them, waits, and then reads both back
// through slurp. An unreadable file reads as an empty string, so TempDir::exists is needed to tell
// a missing file from an empty one.
std::string slurp(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

}  // namespace

RunResult runProgram(const std::string& program, const std::vector<std::string>& arguments,
                     const std::filesystem::path& directory, const RunOptions& options) {
    TempDir capture;
    std::string outPath = (capture.path() / "out").string();
    std::string errPath = (capture.path() / "err").string();

    std::vector<std::string> envStrings;
    for (const auto& [name, value] : options.environment) envStrings.push_back(name + "=" + value);
    std::vector<char*> envp;
    // Pointers are taken only after envStrings is complete, because adding another string could
    // move the earlier ones. execve needs the null entry that ends the list, and argv below
    // follows the same pattern.
    for (std::string& entry : envStrings) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::vector<std::string> argStrings{program};
    argStrings.insert(argStrings.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& arg : argStrings) argv.push_back(arg.data());
    argv.push_back(nullptr);

    pid_t child = fork();
    if (child < 0) throw std::runtime_error("fork failed");
    if (child == 0) {
        int in = open("/dev/null", O_RDONLY);
        int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // _exit skips the exit handlers and stdio buffers copied from the parent. Status 126 marks
        // a failed setup and 127 a failed execve.
        if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(126);
        // Comes after the capture files are opened, so their paths do not depend on this
        // directory. A relative program path does: execve resolves it from here and does not
        // search PATH.
        if (chdir(directory.c_str()) != 0) _exit(126);
        // Zero is a real limit that allows no bytes at all. The limit also covers the two capture
        // files, as standard output and error are regular files here.
        if (options.fileSizeLimit >= 0) {
            // Ignored, so a write past the limit fails instead of killing the program.
            signal(SIGXFSZ, SIG_IGN);
            struct rlimit limit;
            limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(options.fileSizeLimit);
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
        }
        execve(program.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    int waitStatus = 0;
    if (waitpid(child, &waitStatus, 0) < 0) throw std::runtime_error("waitpid failed");
    RunResult result;
    // A program ended by a signal has no exit status and gives -1.
    result.status = WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : -1;
    result.out = slurp(outPath);
    result.err = slurp(errPath);
    return result;
}

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "hlmtest.XXXXXX").string();
    // mkdtemp replaces the X characters in place, so pattern holds the real name afterwards.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    // The error_code form does not throw for file system errors, which must not escape a
    // destructor.
    std::filesystem::remove_all(path_, ignored);
}

void TempDir::write(const std::string& relative, const std::string& bytes) const {
    std::filesystem::path file = path_ / relative;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << bytes;
}

std::string TempDir::read(const std::string& relative) const { return slurp(path_ / relative); }

bool TempDir::exists(const std::string& relative) const { return std::filesystem::exists(path_ / relative); }

// "a\n\nb" gives "a", "" and "b", while "a\n" gives only "a" and empty text gives no lines. A CR
// before the "\n" stays in the line.
std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

}  // namespace testkit

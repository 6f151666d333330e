// The running program's place on the host and the kit directories beside it,
// and running a host program with fork and execvp (no shell, so argument
// words reach the program exactly as given).
#include "dos/process.h"

#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

namespace dos {

namespace {

bool isDirectory(const std::string& hostPath) {
    struct stat info {};
    return ::stat(hostPath.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The directory a path names the parent of: "/a/b" -> "/a", "/a" -> "/".
std::string parentOf(const std::string& hostPath) {
    std::string::size_type slash = hostPath.find_last_of('/');
    if (slash == std::string::npos) return std::string();
    if (slash == 0) return "/";
    return hostPath.substr(0, slash);
}

// <prefix>/<installed> when present, else <prefix>/<buildTree>, else "".
std::string kitDirectory(const char* installed, const char* buildTree) {
    std::string programDir = programDirectory();
    if (programDir.empty()) return std::string();
    std::string prefix = parentOf(programDir);
    if (prefix != "/") prefix += '/';
    for (const char* leaf : {installed, buildTree}) {
        std::string candidate = prefix + leaf;
        if (isDirectory(candidate)) return candidate;
    }
    return std::string();
}

}  // namespace

std::string programDirectory() {
    char buffer[PATH_MAX + 1];
    ssize_t length = ::readlink("/proc/self/exe", buffer, PATH_MAX);
    if (length <= 0) return std::string();
    return parentOf(std::string(buffer, static_cast<std::size_t>(length)));
}

std::string kitRuntimeDirectory() { return kitDirectory("share/hlmkit", "runtime"); }

std::string kitIncludeDirectory() { return kitDirectory("include/hlmkit", "include"); }

int runProgram(const std::vector<std::string>& argv) {
    if (argv.empty() || argv[0].empty()) return 127;
    std::vector<char*> words;
    words.reserve(argv.size() + 1);
    for (const std::string& word : argv) words.push_back(const_cast<char*>(word.c_str()));
    words.push_back(nullptr);

    pid_t child = ::fork();
    if (child < 0) return 127;
    if (child == 0) {
        ::execvp(words[0], words.data());
        ::_exit(127);  // only reached when the program could not be started
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return 127;
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return 127;
}

}  // namespace dos

// The running program's place on the host and the kit directories beside it,
// and running a host program with fork and execvp (no shell, so argument
// words reach the program exactly as given).
#include "dos/process.h"

#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>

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

int runProgram(const std::vector<std::string>& argv) { return runProgram(argv, std::string()); }

int runProgram(const std::vector<std::string>& argv, const std::string& messagePrefix) {
    if (argv.empty() || argv[0].empty()) return 127;
    std::vector<char*> words;
    words.reserve(argv.size() + 1);
    for (const std::string& word : argv) words.push_back(const_cast<char*>(word.c_str()));
    words.push_back(nullptr);

    // As system() does: while the program runs, an interrupt from the
    // terminal (which reaches the whole process group) ends the program and
    // not the caller, so the caller sees the status and can clean up.
    struct sigaction ignore {
    }, oldInterrupt{}, oldQuit{};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGINT, &ignore, &oldInterrupt);
    ::sigaction(SIGQUIT, &ignore, &oldQuit);

    pid_t child = ::fork();
    if (child == 0) {
        ::sigaction(SIGINT, &oldInterrupt, nullptr);
        ::sigaction(SIGQUIT, &oldQuit, nullptr);
        ::execvp(words[0], words.data());
        // Only reached when the program could not be started; say why, as a
        // shell would, since the status alone cannot tell, after the caller's
        // own name when it gave one.
        char message[512];
        int length = std::snprintf(message, sizeof message, "%s%s: cannot run: %s\n", messagePrefix.c_str(), words[0],
                                   std::strerror(errno));
        if (length > 0) {
            ssize_t ignored = ::write(2, message, std::min<std::size_t>(std::size_t(length), sizeof message - 1));
            (void)ignored;
        }
        ::_exit(127);
    }
    int status = 0;
    bool waited = child > 0;
    while (waited && ::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) waited = false;
    }
    ::sigaction(SIGINT, &oldInterrupt, nullptr);
    ::sigaction(SIGQUIT, &oldQuit, nullptr);
    if (!waited) return 127;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return 127;
}

}  // namespace dos

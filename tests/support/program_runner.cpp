// The program runner of program_runner.h: fork and exec, standard input from
// an unlinked temporary file, both output streams through pipes read
// together (poll), so that neither can block the other and a file size
// limit never reaches them.
#include "tests/support/program_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <optional>
#include <stdexcept>

// Starts a child with fork and execve and turns its life into one RunResult. Input, arguments and
// environment are laid out first; the child then wires up its descriptors, directory and limits
// and execs. Meanwhile the parent closes its copies of the write ends, reads the pipes to their
// ends, and only after that waits for the exit status. That order matters: an open write end in
// the parent would hide end of file, and waiting before reading could block on a full pipe.
extern char** environ;

namespace testsupport {

namespace {

// An anonymous temporary file (already unlinked), closed at the end.
struct TempFile {
    int fd = -1;
    TempFile() {
        std::string pattern = (std::filesystem::temp_directory_path() / "hlm_run_XXXXXX").string();
        // mkostemp replaces the X's in `pattern` in place, so the unlink below removes the name
        // really created.
        fd = ::mkostemp(pattern.data(), O_CLOEXEC);
        if (fd < 0) throw std::runtime_error("mkstemp failed");
        ::unlink(pattern.c_str());
    }
    ~TempFile() { ::close(fd); }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
};

// Reads the pipes (`errFd` may be -1) to their ends, whichever has something
// to give; kills `child` at `killAt` when that is set.
void drain(int outFd, int errFd, std::string& out, std::string& err, pid_t child,
           std::optional<std::chrono::steady_clock::time_point> killAt) {
    // poll skips an entry with a negative descriptor and clears its revents, so a missing or
    // finished pipe can stay in the array.
    struct pollfd ends[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
    std::string* texts[2] = {&out, &err};
    // Counts the pipes still to be read; the loop ends when each has reached its end, not when the
    // child exits.
    int open = errFd < 0 ? 1 : 2;
    char chunk[8192];
    while (open > 0) {
        int timeout = -1;
        if (killAt) {
            auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(*killAt - std::chrono::steady_clock::now());
            // Resetting killAt makes the kill happen once. The timeout then stays -1, and reading
            // goes on to collect what was written before the kill.
            if (left.count() <= 0) {
                ::kill(child, SIGKILL);
                killAt.reset();
            } else {
                // The cast above drops fractions, so 2.7 ms left counts as 2 and waits 3; without
                // the extra one, poll could wake just before the deadline.
                timeout = int(left.count()) + 1;
            }
        }
        int ready = ::poll(ends, 2, timeout);
        if (ready < 0) {
            if (errno == EINTR) continue;
            throw std::runtime_error("poll failed");
        }
        for (int i = 0; i < 2; ++i) {
            // After a timeout both revents are 0 and nothing is read. A hang-up also sets revents,
            // and the read below then returns 0.
            if (ends[i].fd < 0 || ends[i].revents == 0) continue;
            long got = ::read(ends[i].fd, chunk, sizeof chunk);
            if (got > 0) {
                // An interrupted read matches neither branch, so the pipe stays open for the next
                // round.
                texts[i]->append(chunk, std::size_t(got));
            } else if (got == 0 || errno != EINTR) {
                ::close(ends[i].fd);
                ends[i].fd = -1;
                --open;
            }
        }
    }
}

// Builds the "name=value" entries for execve. An inherited variable that the options also set is
// left out, so the program does not see that name twice.
std::vector<std::string> environmentFor(const RunOptions& options) {
    std::vector<std::string> entries;
    auto given = [&](const std::string& entry) {
        // Comparing one character past the name takes in the "=": PATH matches "PATH=/bin" but not
        // "PATHS=/bin".
        for (const auto& [name, value] : options.environment)
            if (entry.compare(0, name.size() + 1, name + "=") == 0) return true;
        return false;
    };
    if (!options.onlyGivenEnvironment)
        for (char** variable = environ; *variable; ++variable)
            if (!given(*variable)) entries.push_back(*variable);
    for (const auto& [name, value] : options.environment) entries.push_back(name + "=" + value);
    return entries;
}

}  // namespace

// Throws when the run cannot be set up. Failures after the fork show up as exit status 126 (set-up
// in the child) or 127 (exec), which a program could also return by itself.
RunResult runProgram(const std::string& program, const std::vector<std::string>& args, const RunOptions& options) {
    int in = -1;
    TempFile input;
    if (options.input.empty()) {
        in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    } else {
        // Writing leaves the file offset at the end, and a duplicated descriptor shares that
        // offset, so it is moved back to 0 before the program reads. The duplicate gives `in` its
        // own descriptor, closed apart from the one TempFile closes.
        if (::write(input.fd, options.input.data(), options.input.size()) != long(options.input.size()))
            throw std::runtime_error("cannot write the program's input");
        ::lseek(input.fd, 0, SEEK_SET);
        in = ::fcntl(input.fd, F_DUPFD_CLOEXEC, 0);
    }
    if (in < 0) throw std::runtime_error("no standard input for the program");

    // Everything the child needs is built before the fork.
    std::vector<std::string> words{program};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // These pointers reach into the strings of `words`, which must not change or grow until after
    // the exec; the same holds for `variables` and envp.
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    std::vector<std::string> variables = environmentFor(options);
    std::vector<char*> envp;
    for (std::string& variable : variables) envp.push_back(variable.data());
    envp.push_back(nullptr);
    std::string directory = options.directory.string();

    // errPipe stays at -1 when errors go into the output; the close after the fork and drain both
    // rely on that.
    int outPipe[2], errPipe[2] = {-1, -1};
    if (::pipe2(outPipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    if (!options.errorsIntoOutput && ::pipe2(errPipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    const int errEnd = options.errorsIntoOutput ? outPipe[1] : errPipe[1];
    const auto start = std::chrono::steady_clock::now();
    pid_t child = ::fork();
    if (child < 0) throw std::runtime_error("fork failed");
    if (child == 0) {
        // Copies made by dup2 lack close-on-exec, so 0, 1 and 2 survive the exec while the
        // original descriptors close. _exit leaves without running the test process's exit
        // handlers or flushing its buffers a second time.
        if (::dup2(in, 0) < 0 || ::dup2(outPipe[1], 1) < 0 || ::dup2(errEnd, 2) < 0) ::_exit(126);
        // This comes before the exec, so a relative `program` path is looked up from the new
        // directory.
        if (!directory.empty() && ::chdir(directory.c_str()) != 0) ::_exit(126);
        if (options.fileSizeLimit >= 0) {
            // An ignored signal stays ignored across exec, which is how the setting reaches the
            // program.
            if (options.ignoreFileSizeSignal) std::signal(SIGXFSZ, SIG_IGN);
            struct rlimit limit;
            limit.rlim_cur = limit.rlim_max = rlim_t(options.fileSizeLimit);
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(126);
        }
        ::execve(program.c_str(), argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(in);
    ::close(outPipe[1]);
    if (errPipe[1] >= 0) ::close(errPipe[1]);
    std::optional<std::chrono::steady_clock::time_point> killAt;
    // Zero is a real deadline that has passed by the first check, so the kill comes at once.
    if (options.killAfterSeconds >= 0)
        killAt = start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                             std::chrono::duration<double>(options.killAfterSeconds));
    RunResult result;
    drain(outPipe[0], errPipe[0], result.out, result.err, child, killAt);
    int waitStatus = 0;
    while (::waitpid(child, &waitStatus, 0) < 0)
        if (errno != EINTR) throw std::runtime_error("waitpid failed");
    // Only one of these two applies; the other field keeps its default, -1 for status or 0 for
    // signal.
    if (WIFEXITED(waitStatus)) result.status = WEXITSTATUS(waitStatus);
    if (WIFSIGNALED(waitStatus)) result.signal = WTERMSIG(waitStatus);
    return result;
}

RunResult runProgram(const std::string& program, const std::vector<std::string>& args, long fileSizeLimit) {
    RunOptions options;
    options.fileSizeLimit = fileSizeLimit;
    return runProgram(program, args, options);
}

RunResult runShell(const std::string& command, const RunOptions& options) {
    return runProgram("/bin/sh", {"-c", command}, options);
}

// "a\n\nb" gives "a", "" and "b"; "a\n" gives just "a", and an empty text gives no lines.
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

}  // namespace testsupport

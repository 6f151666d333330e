// The tmux-driven terminal of the installer's end-to-end tests.
#include "terminal_session.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace installertest {

namespace {

// Returns what the command wrote to its standard output. Its exit status is dropped, and a pipe
// that can't be opened gives an empty text like a command that prints nothing.
std::string run(const std::string& command) {
    std::string output;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return output;
    char buffer[4096];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, got);
    ::pclose(pipe);
    return output;
}

// Together with the process id this gives each session its own socket name, also when several test
// programs run at once.
std::atomic<int> sessionCounter{0};

}  // namespace

std::string shellQuote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'') {
            // A quote can't be escaped inside single quotes, so the text is closed, an escaped
            // quote added and the text opened again: it's becomes 'it'\''s'.
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    return quoted + "'";
}

bool tmuxAvailable() { return std::system("command -v tmux >/dev/null 2>&1") == 0; }

TerminalSession::TerminalSession(const std::string& command) {
    socket_ = "hlminstall-" + std::to_string(::getpid()) + "-" + std::to_string(sessionCounter++);
    tmux("new-session -d -x 80 -y 25 " + shellQuote(command));
}

// Ending the server also closes its window, even while the command in it is still sleeping.
TerminalSession::~TerminalSession() { tmux("kill-server"); }

std::string TerminalSession::tmux(const std::string& arguments) {
    // The empty configuration keeps the user's tmux settings out, and the UTF-8 locale keeps the
    // frame characters readable.
    return run("env LC_ALL=C.UTF-8 tmux -L " + socket_ + " -f /dev/null " + arguments + " 2>/dev/null");
}

void TerminalSession::sendKey(const std::string& key) { tmux("send-keys " + shellQuote(key)); }

void TerminalSession::type(const std::string& text) { tmux("send-keys -l " + shellQuote(text)); }

std::string TerminalSession::screen(bool withColours) {
    return tmux(std::string("capture-pane -p") + (withColours ? " -e" : ""));
}

bool TerminalSession::waitFor(const std::string& text, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // The screen is read before the clock, so even a timeout of zero gets one look.
        if (screen().find(text) != std::string::npos) return true;
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
}

bool TerminalSession::waitForAbsence(const std::string& text, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (screen().find(text) == std::string::npos) return true;
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
}

}  // namespace installertest

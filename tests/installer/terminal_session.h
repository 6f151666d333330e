// Test helper: the real installer in a real terminal. A tmux server of its
// own (private socket) runs one shell command in an 80 x 25 window; the test
// types keys and reads the screen, waiting for texts by polling rather than
// sleeping, so it holds on a loaded machine.
#pragma once

#include <chrono>
#include <string>

namespace installertest {

// Quotes a text for the shell.
std::string shellQuote(const std::string& text);
bool tmuxAvailable();

class TerminalSession {
public:
    // Runs `command` (a shell command line) in a new window.
    explicit TerminalSession(const std::string& command);
    ~TerminalSession();
    TerminalSession(const TerminalSession&) = delete;
    TerminalSession& operator=(const TerminalSession&) = delete;

    // Keys in tmux send-keys notation, each a separate argument ("Enter",
    // "Escape", "C-c", "Left", "F1", or literal text with -l).
    void sendKey(const std::string& key);
    void type(const std::string& text);  // literal text
    // The screen's text (UTF-8), or with colour escapes.
    std::string screen(bool withColours = false);
    // Waits until the screen shows `text`; returns false after the timeout.
    bool waitFor(const std::string& text, std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Waits until the screen no longer shows `text`.
    bool waitForAbsence(const std::string& text, std::chrono::milliseconds timeout = std::chrono::seconds(10));

private:
    std::string tmux(const std::string& arguments);
    std::string socket_;
};

}  // namespace installertest

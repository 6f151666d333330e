// Test helpers for the installer's core run in-process: a display that
// plays keys from a script and records the screen at every key wait, and a
// temporary directory mapped as a DOS drive.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "installer/installer.h"
#include "tests/support/scratch.h"

namespace installertest {

// Keys from text: '\r' is Enter, '\x1b' ESC, '\b' Backspace, others as they are.
std::vector<int> keysOf(const std::string& text);

struct ScriptedDisplay {
    dos::TextScreen screen;
    std::vector<int> keys;
    std::size_t nextKey = 0;
    std::vector<dos::TextScreen> atKeyWaits;              // the screen at each key wait
    std::function<void(std::size_t keyIndex)> beforeKey;  // runs before key number i is handed out
    int pauses = 0;
    installer::Display display;

    explicit ScriptedDisplay(const std::string& script = "");
};

// The rows of a screen as text (code page 437 bytes).
std::string rowOf(const dos::TextScreen& screen, int row);
bool screenShows(const dos::TextScreen& screen, const std::string& text);

// A scratch directory (left aside, not made current) mapped as drive
// `letter` while it lives.
class TempDrive : public testsupport::ScratchDir {
public:
    explicit TempDrive(char letter);
    ~TempDrive();

private:
    std::string variable_;
};

// Runs `action` and returns the dos::ProgramExit it throws (status -1 if none).
dos::ProgramExit exitOf(const std::function<void()>& action);

}  // namespace installertest

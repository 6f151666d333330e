// The in-process helpers of the installer tests.
#include "in_process.h"

#include <stdlib.h>

namespace installertest {

std::vector<int> keysOf(const std::string& text) {
    std::vector<int> keys;
    // Every byte gives one key. The cast to unsigned char keeps bytes from 0x80 up positive: 0xE9
    // becomes key 233, not a negative number.
    for (char c : text) {
        if (c == '\r')
            keys.push_back(dos::KeyEnter);
        else if (c == '\x1b')
            keys.push_back(dos::KeyEscape);
        else if (c == '\b')
            keys.push_back(dos::KeyBackspace);
        else
            keys.push_back(static_cast<unsigned char>(c));
    }
    return keys;
}

// The callbacks hold `this`, so a copied or moved object would go on using the first one's script
// and records.
ScriptedDisplay::ScriptedDisplay(const std::string& script)
    : keys(keysOf(script)),
      display{screen, [] {},
              [this] {
                  // The record is taken before beforeKey runs, so entry i is the screen before any
                  // change the hook makes. Past the script's end nextKey stays put and further
                  // waits get KeyEndOfInput.
                  atKeyWaits.push_back(screen);
                  if (beforeKey) beforeKey(nextKey);
                  return nextKey < keys.size() ? keys[nextKey++] : static_cast<int>(dos::KeyEndOfInput);
              },
              [this](int) { ++pauses; }} {}

std::string rowOf(const dos::TextScreen& screen, int row) { return dos::screenRowText(screen, row); }

bool screenShows(const dos::TextScreen& screen, const std::string& text) {
    for (int row = 0; row < dos::ScreenRows; ++row) {
        if (rowOf(screen, row).find(text) != std::string::npos) return true;
    }
    return false;
}

TempDrive::TempDrive(char letter) : ScratchDir(Aside), variable_(std::string("HLM_DRIVE_") + letter) {
    ::setenv(variable_.c_str(), path().c_str(), 1);
}

TempDrive::~TempDrive() { ::unsetenv(variable_.c_str()); }

dos::ProgramExit exitOf(const std::function<void()>& action) {
    try {
        // Other exceptions pass through to the test.
        action();
    } catch (const dos::ProgramExit& exit) {
        return exit;
    }
    return dos::ProgramExit{-1, ""};
}

}  // namespace installertest

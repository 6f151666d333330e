// The in-process helpers of the installer tests.
#include "test_support.h"

#include <stdlib.h>

#include <fstream>
#include <sstream>

namespace installertest {

namespace fs = std::filesystem;

// Going through unsigned char keeps bytes above 0x7F positive (128 to 255), where a signed char
// would give negative codes. The script "x\x1b" becomes 'x' followed by KeyEscape.
std::vector<int> keysOf(const std::string& text) {
    std::vector<int> keys;
    for (char c : text) {
        if (c == '\r') keys.push_back(dos::KeyEnter);
        else if (c == '\x1b') keys.push_back(dos::KeyEscape);
        else if (c == '\b') keys.push_back(dos::KeyBackspace);
        else keys.push_back(static_cast<unsigned char>(c));
    }
    return keys;
}

ScriptedDisplay::ScriptedDisplay(const std::string& script)
    : keys(keysOf(script)),
      display{screen, [] {},
              [this] {
                  // The copy is taken before beforeKey runs and before a key is handed out, so
                  // each entry is the screen as it stood when the installer began to wait.
                  atKeyWaits.push_back(screen);
                  if (beforeKey) beforeKey(nextKey);
                  // Once the script is used up, each further wait gets KeyEndOfInput and nextKey
                  // stays at keys.size(), so nextKey counts the scripted keys really taken.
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

TempDrive::TempDrive(char letter) : variable_(std::string("HLM_DRIVE_") + letter) {
    std::string pattern = (fs::temp_directory_path() / "hlminstall-XXXXXX").string();
    // mkdtemp replaces the six X's in place, which is why the pattern is a writable string and not
    // a literal.
    path_ = fs::path(::mkdtemp(pattern.data()));
    ::setenv(variable_.c_str(), path_.c_str(), 1);
}

TempDrive::~TempDrive() {
    ::unsetenv(variable_.c_str());
    std::error_code ignored;
    // Owner rights are added back first, because remove_all can't empty a directory that lacks
    // write permission.
    for (auto& entry : fs::recursive_directory_iterator(path_, ignored)) {
        fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
    fs::remove_all(path_, ignored);
}

void TempDrive::write(const std::string& relative, const std::string& bytes) const {
    fs::path file = path_ / relative;
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << bytes;
}

std::string TempDrive::read(const std::string& relative) const {
    std::ifstream in(path_ / relative, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

dos::ProgramExit exitOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const dos::ProgramExit& exit) {
        return exit;
    }
    // Status -1 tells the caller that the action returned without throwing a ProgramExit.
    return dos::ProgramExit{-1, ""};
}

}  // namespace installertest

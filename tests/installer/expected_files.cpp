// The expected build files for any installation directory.
#include "expected_files.h"

namespace installertest {

namespace {

// Turns the two template texts into the bytes expected for a given installation directory. Paths
// and drive letters are replaced while lines still end in a plain line feed, since the patterns
// rely on it, and withCrLf comes last.
std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
    // The search resumes after the inserted text, so the line feed inside a new CR LF is not
    // replaced again.
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

}  // namespace

std::string withCrLf(const std::string& text) { return replaceAll(text, "\n", "\r\n"); }

std::string expectedMakeinitBytes(const std::string& installDir, const std::string& actualMakeinit) {
    // Line 21 of the actual file.
    std::size_t start = 0;
    for (int line = 1; line < 21 && start != std::string::npos; ++line) {
        start = actualMakeinit.find("\r\n", start);
        if (start != std::string::npos) start += 2;
    }
    if (start == std::string::npos) return "";
    std::string copyright = actualMakeinit.substr(start, actualMakeinit.find("\r\n", start) - start);
    if (copyright.rfind("#copyright = ", 0) != 0 || copyright.find("199x") == std::string::npos) return "";
    std::string text = replaceAll(expectedMakeinit, ":\\KIT\\", installDir.substr(1));
    text = replaceAll(text, "= C\n", "= " + installDir.substr(0, 1) + "\n");
    return withCrLf(replaceAll(text, "@COPYRIGHT@", copyright));
}

std::string expectedDemoBatchBytes(const std::string& installDir) {
    std::string text = replaceAll(expectedDemoBatch, "C:\\KIT\\", installDir);
    text = replaceAll(text, "\nC:\n", "\n" + installDir.substr(0, 2) + "\n");
    return withCrLf(text);
}

}  // namespace installertest

// DOS name helpers of names.h.
#include "dos/names.h"

namespace dos {

namespace {
// Cuts and compares DOS paths purely as text. The path helpers look for the last of these
// characters, and the comparison folds both sides through the single-character upperCase.
constexpr std::string_view separators = "\\/:";
}  // namespace

char upperCase(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

std::string upperCase(std::string_view text) {
    std::string result(text);
    for (char& c : result) c = upperCase(c);
    return result;
}

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (upperCase(a[i]) != upperCase(b[i])) return false;
    return true;
}

std::string lastComponent(std::string_view path) {
    std::size_t cut = path.find_last_of(separators);
    return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

std::string directoryPart(std::string_view path) {
    std::size_t cut = path.find_last_of(separators);
    // Keeping the separator means this part followed by lastComponent gives the path back:
    // "C:A.OBJ" splits into "C:" and "A.OBJ".
    return cut == std::string_view::npos ? std::string() : std::string(path.substr(0, cut + 1));
}

std::size_t extensionDot(std::string_view path) {
    std::size_t dot = path.rfind('.');
    if (dot == std::string_view::npos) return std::string::npos;
    std::size_t cut = path.find_last_of(separators);
    // A dot before the last separator belongs to a directory: in "C:\SRC.OLD\MAIN" the dot is at 6
    // and the cut at 10, so there is no extension.
    if (cut != std::string_view::npos && cut > dot) return std::string::npos;
    return dot;
}

std::string withDefaultExtension(std::string_view path, std::string_view extension, bool replace) {
    std::size_t dot = extensionDot(path);
    if (dot == std::string::npos) return std::string(path) + std::string(extension);
    if (replace) return std::string(path.substr(0, dot)) + std::string(extension);
    // A bare trailing dot counts as an extension, so "MAIN." stays as it is.
    return std::string(path);
}

}  // namespace dos

// Text helpers of the installer: fitting a long path into a fixed width,
// printf-style formatting into a string, and reading a yes/no answer.
#include <cstdarg>
#include <cstdio>

#include "installer/installer.h"

namespace installer {

std::string fitText(const std::string& text, int width, int head, int tail) {
    if (width > 80 || width != head + 5 + tail) return "TOO_WIDE!";
    if (static_cast<int>(text.size()) <= width) return text;
    return text.substr(0, static_cast<std::size_t>(head)) + " ... " +
           text.substr(text.size() - static_cast<std::size_t>(tail));
}

std::string formatText(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    va_list again;
    va_copy(again, arguments);
    int length = std::vsnprintf(nullptr, 0, format, arguments);
    va_end(arguments);
    std::string text(length > 0 ? static_cast<std::size_t>(length) : 0, '\0');
    if (length > 0) std::vsnprintf(text.data(), text.size() + 1, format, again);
    va_end(again);
    return text;
}

bool isYes(char answer) { return answer == 'Y' || answer == 'y'; }

}  // namespace installer

// Text helpers of the installer: fitting a long path into a fixed width and
// reading a yes/no answer.

#include "installer/installer.h"

namespace installer {

std::string fitText(const std::string& text, int width, int head, int tail) {
    if (width > 80 || width != head + 5 + tail) return "TOO_WIDE!";
    if (static_cast<int>(text.size()) <= width) return text;
    return text.substr(0, static_cast<std::size_t>(head)) + " ... " +
           text.substr(text.size() - static_cast<std::size_t>(tail));
}

bool isYes(char answer) { return answer == 'Y' || answer == 'y'; }

}  // namespace installer

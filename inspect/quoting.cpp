// Texts from a module file, shown in double quotes with every byte that is
// not printable ASCII escaped, so a damaged name stays one readable token.
#include <cstdio>

#include "inspect/dump.h"

namespace inspect {

std::string quoteText(const std::string& text, const char* byteEscape) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c >= 0x20 && c < 0x7F) {
            out += char(c);
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, byteEscape, c);
            out += escaped;
        }
    }
    return out + "\"";
}

}  // namespace inspect

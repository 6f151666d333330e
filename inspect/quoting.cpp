// Texts from a module file, shown in double quotes with every byte that is
// not printable ASCII escaped, so a damaged name stays one readable token.
#include "inspect/dump.h"

namespace inspect {

namespace {

// How each byte is written inside the quotes: printable ASCII as it is, the
// quote and the backslash after a backslash, every other byte as an escape.
// One table per escape style, so writing a text is one lookup per byte.
struct Form {
    char text[6];
    uint8_t length;
};
struct Forms {
    Form byte[256] = {};
    constexpr explicit Forms(bool json) {
        constexpr char kHexDigits[] = "0123456789ABCDEF";
        for (int c = 0; c < 256; ++c) {
            Form& f = byte[c];
            if (c == '"' || c == '\\') {
                f.text[0] = '\\';
                f.text[1] = char(c);
                f.length = 2;
            } else if (c >= 0x20 && c < 0x7F) {
                f.text[0] = char(c);
                f.length = 1;
            } else {
                uint8_t n = 0;
                f.text[n++] = '\\';
                if (json) {
                    f.text[n++] = 'u';
                    f.text[n++] = '0';
                    f.text[n++] = '0';
                } else {
                    f.text[n++] = 'x';
                }
                f.text[n++] = kHexDigits[c >> 4];
                f.text[n++] = kHexDigits[c & 15];
                f.length = n;
            }
        }
    }
};
constexpr Forms kCForms(false), kJsonForms(true);

// Writes the form of `ch` at `at` (room for six bytes); returns the end.
[[gnu::always_inline]] inline char* put(char* at, const Forms& forms, char ch) {
    const Form& f = forms.byte[static_cast<unsigned char>(ch)];
    at[0] = f.text[0], at[1] = f.text[1], at[2] = f.text[2];
    at[3] = f.text[3], at[4] = f.text[4], at[5] = f.text[5];
    return at + f.length;
}

}  // namespace

void appendQuotedText(std::string& out, std::string_view text, ByteEscape escape) {
    const Forms& forms = escape == ByteEscape::C ? kCForms : kJsonForms;
    // Written in place into room for the longest form of every byte, then
    // cut to what was written.
    std::size_t start = out.size();
    out.resize(start + 2 + sizeof(Form::text) * text.size());
    char* at = out.data() + start;
    *at++ = '"';
    for (char ch : text) at = put(at, forms, ch);
    *at++ = '"';
    out.resize(std::size_t(at - out.data()));
}

}  // namespace inspect

// Texts from a module file, shown in double quotes with every byte that is
// not printable ASCII escaped, so a damaged name stays one readable token.
#include <cstdint>

#include "inspect/dump.h"

namespace inspect {

namespace {

// How each byte is written inside the quotes: printable ASCII as it is, the
// quote and the backslash after a backslash, every other byte as an escape.
// Each form is at most six characters, kept in the low bytes of one 64-bit
// word (first character lowest), so writing a text is one table lookup and
// one 8-byte store per byte; the store's last bytes are overwritten by the
// next form or cut off at the end. One table per escape style.
struct Form {
    uint64_t text;
    uint64_t length;
};
struct Forms {
    Form byte[256] = {};
    constexpr explicit Forms(bool json) {
        constexpr char kHexDigits[] = "0123456789ABCDEF";
        for (int c = 0; c < 256; ++c) {
            char text[6] = {};
            uint8_t n = 0;
            if (c == '"' || c == '\\') {
                text[n++] = '\\';
                text[n++] = char(c);
            } else if (c >= 0x20 && c < 0x7F) {
                text[n++] = char(c);
            } else {
                text[n++] = '\\';
                if (json) {
                    text[n++] = 'u';
                    text[n++] = '0';
                    text[n++] = '0';
                } else {
                    text[n++] = 'x';
                }
                text[n++] = kHexDigits[c >> 4];
                text[n++] = kHexDigits[c & 15];
            }
            uint64_t word = 0;
            for (int k = 5; k >= 0; --k) word = word << 8 | uint8_t(text[k]);
            byte[c] = {word, n};
        }
    }
};
constexpr Forms kCForms(false), kJsonForms(true);

// An 8-byte word at any address (the output is not aligned).
typedef uint64_t UnalignedWord __attribute__((aligned(1), may_alias));

// Writes the form of `ch` at `at` (room for eight bytes); returns the end.
[[gnu::always_inline]] inline char* put(char* at, const Forms& forms, char ch) {
    const Form& f = forms.byte[static_cast<unsigned char>(ch)];
    uint64_t word = f.text;
    // The table holds the characters first-lowest; a big-endian host would
    // need them the other way round.
    static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "forms are stored little-endian");
    *reinterpret_cast<UnalignedWord*>(at) = word;
    return at + f.length;
}

}  // namespace

void appendQuotedText(std::string& out, std::string_view text, ByteEscape escape) {
    const Forms& forms = escape == ByteEscape::C ? kCForms : kJsonForms;
    // Written in place into room for the longest form of every byte and the
    // last store's spare bytes, then cut to what was written.
    std::size_t start = out.size();
    out.resize(start + 2 + 6 * text.size() + 8);
    char* at = out.data() + start;
    *at++ = '"';
    // Eight bytes a step: the loop's own test is a good part of the work
    // on long texts (problem lines about damaged names).
    const char* from = text.data();
    const char* const end = from + text.size();
    for (std::size_t steps = text.size() / 8; steps > 0; --steps, from += 8) {
        at = put(at, forms, from[0]), at = put(at, forms, from[1]), at = put(at, forms, from[2]);
        at = put(at, forms, from[3]), at = put(at, forms, from[4]), at = put(at, forms, from[5]);
        at = put(at, forms, from[6]), at = put(at, forms, from[7]);
    }
    while (from != end) at = put(at, forms, *from++);
    *at++ = '"';
    out.resize(std::size_t(at - out.data()));
}

}  // namespace inspect

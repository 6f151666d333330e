// Fuzz target: converts arbitrary bytes in memory. A refusal is the expected
// end for most inputs; anything else (a crash, a hang, a sanitizer report)
// is a finding. Converted output is checked to be well-formed records, and
// every warning to be one.
#include <cstdlib>

#include "convert/convert.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    convert::Bytes input(data, data + size);
    try {
        std::vector<std::string> warnings;
        convert::Bytes out = convert::convertObject(input, "fuzz.o", &warnings);
        for (const std::string& warning : warnings)
            if (warning.rfind("warning: ", 0) != 0) std::abort();
        std::size_t at = 0;
        while (at < out.size()) {
            if (out.size() - at < 3) std::abort();
            std::size_t length = out[at + 1] | out[at + 2] << 8;
            if (length == 0 || out.size() - at - 3 < length) std::abort();
            uint8_t sum = 0;
            for (std::size_t k = at; k < at + 3 + length; ++k) sum = uint8_t(sum + out[k]);
            if (sum != 0) std::abort();
            at += 3 + length;
        }
    } catch (const dos::ProgramExit&) {}
    return 0;
}

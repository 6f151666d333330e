// Fuzz target: the packer on arbitrary input (as a plain file and, with the
// module signature put in front, as a module), then the expander on its
// output. The expanded data must equal the input, and the packed bytes must
// equal those of the plain search that walks every candidate. Everything
// runs in memory (the source, the token stream and the packed bytes), so no
// file is touched; the memory run gives the bytes of a run through files.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "packer/packer.h"
#include "packer/unpack.h"

namespace {

// One in-process pack in memory; its exit status.
int pack(const std::vector<uint8_t>& input, std::vector<uint8_t>& packed, bool exhaustiveSearch) {
    dos::CapturedConsole captured;
    try {
        return packer::packToVector(input, "IN.BIN", packed, captured.console, exhaustiveSearch);
    } catch (const dos::ProgramExit& exit) {
        return exit.status;
    }
}

void check(const std::vector<uint8_t>& input) {
    std::vector<uint8_t> packed, plain;
    if (pack(input, packed, false) != 0) return;  // refused (already packed, short module)
    std::string error;
    if (packer::expandToVector(packed, &error) != input) std::abort();
    if (pack(input, plain, true) != 0 || plain != packed) std::abort();
}

}  // namespace

// The first byte chooses the form: bit 0 a module (the signature and
// formatVersion 4 put in front of the rest, in a 400-byte head), bits 1-3 how
// many times the rest is repeated (1 to 8), so that short inputs reach the
// ring's refills and wrap-around and matches far back.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const uint8_t form = data[0];
    std::vector<uint8_t> input;
    if (form & 1) {
        input.assign(400, 0);
        std::memcpy(input.data(), "Halvern Loadable Module\x1A\x04", 25);
    }
    for (int copy = 0; copy <= (form >> 1 & 7); copy++) input.insert(input.end(), data + 1, data + size);
    check(input);
    return 0;
}

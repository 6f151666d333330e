// Fuzz target: the expander on arbitrary bytes. It must end in a result or a
// message, never a crash, and never hand out more data than the header says.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "packer/unpack.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    uint64_t produced = 0;
    packer::ExpandResult result =
        packer::expandPacked(data, size, [&](const uint8_t*, std::size_t count) { produced += count; });
    if (produced > result.expandedSize) std::abort();
    if (result.ok && produced != result.expandedSize) std::abort();
    return 0;
}

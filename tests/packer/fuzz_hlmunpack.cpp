// Fuzz target: the expander on arbitrary bytes, in memory. It must end in a
// result or a message, never a crash, and never hand out more data than the
// header says. Inputs whose header claims more than 256 KB are left out: a few
// bytes of tokens can stand for megabytes, and such inputs would only slow
// the search down without reaching other code.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "format/packed_file.h"
#include "packer/unpack.h"

namespace {

constexpr uint32_t kLargestExpansion = 1 << 18;

bool claimsTooMuch(const uint8_t* data, std::size_t size) {
    if (format::hasModuleSignature(data, size) && size >= format::kPackedModuleHeaderSize)
        return format::decodePackedModuleHeader(data).expandedSize > kLargestExpansion;
    if (format::hasPackedFileSignature(data, size) && size >= format::kPackedFileHeaderSize)
        return format::decodePackedFileHeader(data).expandedSize > kLargestExpansion;
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (claimsTooMuch(data, size)) return 0;
    uint64_t produced = 0;
    packer::ExpandResult result =
        packer::expandPacked(data, size, [&](const uint8_t*, std::size_t count) { produced += count; });
    if (produced > result.expandedSize) std::abort();
    if (result.ok && produced != result.expandedSize) std::abort();
    return 0;
}

// Iterated data helpers of the module writer, also used by the link pass to
// check an iterated data record when it arrives.
#pragma once

#include <cstdint>

#include "linker/link.h"

namespace linker {

// Iterated data blocks may nest this many levels deep.
inline constexpr int kMaxIteratedDepth = 17;

// The number of bytes the blocks expand to (saturated at 2^32), or -1 when
// the blocks do not fill the contents exactly or nest too deeply.
int64_t iteratedLength(const uint8_t* contents, uint32_t length);
// Expands checked iterated blocks into memory at `target` (room for
// iteratedLength bytes).
void expandIteratedInto(const uint8_t* contents, uint32_t length, uint8_t* target);

}  // namespace linker

namespace linker {

// The part of a path after its last '\', '/' or ':', at most its last 12 characters.
std::string moduleFileName(const std::string& path);

}  // namespace linker

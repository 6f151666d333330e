#include "dos/memory.h"

#include <sys/mman.h>

#include <cstdint>

namespace dos {

void preferLargePages(void* block, std::size_t size) {
    constexpr std::uintptr_t kLargePage = std::uintptr_t(2) << 20;
    std::uintptr_t start = (reinterpret_cast<std::uintptr_t>(block) + kLargePage - 1) & ~(kLargePage - 1);
    std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(block) + size) & ~(kLargePage - 1);
    if (end <= start) return;
    // A host without the advice (or with large pages turned off) refuses
    // it; nothing else changes, so the answer is not looked at.
    (void)madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
}

}  // namespace dos

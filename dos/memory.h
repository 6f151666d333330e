// Advice to the host about how large blocks of memory are used.
#pragma once

#include <cstddef>

namespace dos {

// Asks the host to back the block's pages in large pages (2 MB on the
// workstation) where whole ones fit in it: a block that is read at random
// or filled once then costs far fewer page faults, address-translation
// misses and, at the end of the process, far less to give back. Best done
// before the block is first written. Only advice: the contents, and what
// the program does, are the same whether the host follows it or not.
void preferLargePages(void* block, std::size_t size);

// Blocks at least this large are worth the advice.
inline constexpr std::size_t kLargePageWorthy = std::size_t(4) << 20;

}  // namespace dos

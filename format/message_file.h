// The message file a module carries (MESSAGES command): the linker copies it
// whole into the module and takes two of its values into the extended
// header; the inspector checks the copy against them. All numbers are
// little-endian.
#pragma once

#include <cstddef>

namespace format {

// A message file starts with these 22 characters (no terminator).
inline constexpr char kMessageFileSignature[] = "Halvern Message File: ";
inline constexpr std::size_t kMessageFileSignatureLength = 22;

// The two u32 values the extended header repeats (messageValue1 and
// messageValue2), and the least size of a file that holds both.
inline constexpr std::size_t kMessageValue1Offset = 106;
inline constexpr std::size_t kMessageValue2Offset = 110;
inline constexpr std::size_t kMessageFileMinimumSize = 114;

}  // namespace format

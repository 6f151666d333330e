// The object converter's core: turns one object file, held in memory, into
// the 386 OMF form the module linker reads (THEADR, the "80386" comment,
// then the even record types with 32-bit offset fields). Two input kinds are
// recognised by their first bytes: ELF32 i386 relocatable objects and OMF
// modules with the 32-bit record types. Every refusal throws ConvertError
// with a one-line reason; nothing is written by the core.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace convert {

using Bytes = std::vector<uint8_t>;

// The one error of the converter; `what` is the text after "omfconv: <file>: ".
struct ConvertError {
    std::string what;
};

[[noreturn]] void refuse(const std::string& what);

// Converts any supported input; `inputName` names the source file in the
// module header when the input carries no name of its own (ELF without a
// file symbol).
Bytes convertObject(const Bytes& input, const std::string& inputName);

Bytes convertElf(const Bytes& input, const std::string& inputName);
Bytes convertOmf(const Bytes& input);

}  // namespace convert

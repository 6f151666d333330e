// The object converter's core: turns one object file, held in memory, into
// the 386 OMF form the module linker reads (THEADR, the "80386" comment,
// then the even record types with 32-bit offset fields). Two input kinds are
// recognised by their first bytes: ELF32 i386 relocatable objects and OMF
// modules with the 32-bit record types. Every refusal throws dos::ProgramExit
// (status 1) with a one-line reason as its text; nothing is written by the
// core.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dos/console.h"
#include "format/omf.h"

namespace convert {

using Bytes = std::vector<uint8_t>;
using format::omf::Fields;

// Record contents are kept at or below this size, the size the linker's
// record buffer starts with and far below the 16-bit length limit.
constexpr std::size_t kMaxContents = 1024;

// Refuses the input: `what` is the text after "omfconv: <file>: ".
[[noreturn]] void refuse(const std::string& what);

// Appends one record with its length and checksum; refuses contents that do
// not fit the 16-bit length field.
void emitRecord(Bytes& out, uint8_t type, const Bytes& contents);

// Converts any supported input; `inputName` names the source file in the
// module header when the input carries no name of its own (ELF without a
// file symbol).
// Remarks on input that converts but may not work as meant (one line each,
// starting with "warning: ") are appended to `warnings` when it is given.
Bytes convertObject(const Bytes& input, const std::string& inputName, std::vector<std::string>* warnings = nullptr);

Bytes convertElf(const Bytes& input, const std::string& inputName);
Bytes convertOmf(const Bytes& input, std::vector<std::string>* warnings = nullptr);

}  // namespace convert

// Picks the converter by the input's first bytes: the ELF magic, else an OMF
// module header record (THEADR).
#include "convert/convert.h"

namespace convert {

namespace omf = format::omf;

// Never returns, which lets callers such as `convertObject` end on a refusal without a return
// value.
void refuse(const std::string& what) { throw dos::ProgramExit{1, what}; }

void emitRecord(Bytes& out, uint8_t type, const Bytes& contents) {
    // Checked before appending, so `out` is unchanged on refusal. The message adds 1 for the
    // checksum byte, which the length field counts too.
    if (contents.size() > omf::kMaxRecordContents)
        refuse("a record of " + std::to_string(contents.size() + 1) + " bytes does not fit a 16-bit length");
    omf::appendRecord(out, type, contents);
}

Bytes convertObject(const Bytes& input, const std::string& inputName, std::vector<std::string>* warnings) {
    if (input.size() >= 4 && input[0] == 0x7F && input[1] == 'E' && input[2] == 'L' && input[3] == 'F')
        return convertElf(input, inputName);
    // Only the OMF path receives `warnings`; ELF input leaves the list untouched.
    if (!input.empty() && input[0] == omf::THEADR) return convertOmf(input, warnings);
    // Must come before the last refusal, which reads `input[0]` to print it as two hex digits.
    if (input.empty()) refuse("empty file, not an object file");
    refuse("not an ELF or OMF object file (first byte 0x" + std::string(1, "0123456789ABCDEF"[input[0] >> 4]) +
           std::string(1, "0123456789ABCDEF"[input[0] & 15]) + ")");
}

}  // namespace convert

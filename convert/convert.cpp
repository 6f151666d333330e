// Picks the converter by the input's first bytes: the ELF magic, else an OMF
// module header record (THEADR, 0x80).
#include "convert/convert.h"

namespace convert {

void refuse(const std::string& what) { throw ConvertError{what}; }

Bytes convertObject(const Bytes& input, const std::string& inputName) {
    if (input.size() >= 4 && input[0] == 0x7F && input[1] == 'E' && input[2] == 'L' && input[3] == 'F')
        return convertElf(input, inputName);
    if (!input.empty() && input[0] == 0x80) return convertOmf(input);
    if (input.empty()) refuse("empty file, not an object file");
    refuse("not an ELF or OMF object file (first byte 0x" +
           std::string(1, "0123456789ABCDEF"[input[0] >> 4]) + std::string(1, "0123456789ABCDEF"[input[0] & 15]) +
           ")");
}

}  // namespace convert

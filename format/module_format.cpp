// Recognising a module file by its signature.
#include "format/module_format.h"

#include <cstring>

namespace format {

bool hasModuleSignature(const uint8_t* bytes, std::size_t length) {
    return length >= kSignatureLength && std::memcmp(bytes, kSignatureText, kSignatureLength - 1) == 0 &&
           bytes[kSignatureLength - 1] == kSignatureEnd;
}

}  // namespace format

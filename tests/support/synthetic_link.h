// Generated object modules for links of any size (the fault tests' large
// link, the linker benchmark): each module defines publics in its code,
// calls publics of other modules and an import named "ImportedFn", and
// refers to its own data through fix-ups.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "tests/support/omf_builder.h"

namespace testsupport {

struct SyntheticShape {
    int publics = 40;          // in the code segment, 32 bytes apart
    int externals = 16;        // besides ImportedFn
    int externalStride = 7;    // external k of module m is public k of module (m + 1 + k * stride) % modules
    int codeRecords = 2;       // 1024 bytes of code each, with their fix-ups
    int fixupsPerRecord = 60;  // 12 bytes apart: a third to own data, a third to other modules, a third to the import
    uint32_t dataSize = 1024;
    // The code and data bytes; a null function gives 0x90 (code) or 0x11 (data).
    uint8_t (*codeByte)(std::size_t at, int module, int record) = nullptr;
    uint8_t (*dataByte)(std::size_t at, int module) = nullptr;
};

// The name of public `index` of module `module`.
std::string syntheticPublic(int module, int index);

// Module `module` of a link of `modules` (module 0 also defines _Prelude and
// _Stop, the entry points a definition file names by default).
omf::ObjectFile syntheticModule(int module, int modules, const SyntheticShape& shape);

}  // namespace testsupport

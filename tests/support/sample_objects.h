// Small 386 object modules that several test folders link: the linker's own
// tests work their module files out by hand, and the inspector's tests dump
// the same modules.
#pragma once

#include <string>
#include <vector>

#include "tests/support/omf_builder.h"

namespace samples {

// The usual start of a 386 module: THEADR, the "80386" comment and LNAMES
// 1 "CODE", 2 "_TEXT", 3 "DATA", 4 "_DATA", then the given further names.
omf::ObjectFile moduleStart(const std::string& name, const std::vector<std::string>& moreNames = {});

// Code: call ImportedFn (self-relative), mov eax,[counter] (segment-relative
// through DGROUP), ret, ret; publics _Prelude 0 and _Stop 11. Data: two
// dwords, counter at 4.
omf::ObjectFile helloObject();

// mov eax,[value] ; ret ; ret with a segment-relative fix-up to the data
// segment (one relocation item), publics _Prelude 5 and _Stop 6; data: one
// dword, value at 0.
omf::ObjectFile sharedObject();

}  // namespace samples

// The realistic jobs the fault and kill tests run: links, packs, expansions,
// a make file, an installation and conversions, with their inputs and the
// earlier outputs they find.
#pragma once

#include "harness.h"

namespace faults {

// The nasm HELLO module: HELLO.DEF and HELLO.OBJ (a module and a map).
Tree helloLinkInputs();
// A generated link of `modules` object modules (publics, externals, fix-ups,
// an import) with a map: BIG.DEF, OBJS.LST and M0.OBJ...
Tree syntheticLinkInputs(int modules);
// Links `inputs` (NAME.DEF among them) cleanly and returns the module's bytes.
std::string linkedModule(const Tree& inputs, const std::string& name);
// Packs `bytes` cleanly and returns the packed file.
std::string packedFile(const std::string& bytes);

// Earlier contents put under an output's name before a run.
inline std::string earlier(const std::string& name) { return "earlier " + name + "\r\n"; }

}  // namespace faults

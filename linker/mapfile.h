// The map file's list sort and its two comparisons, used by writeMapFile and
// open to tests: the order of symbols that compare equal follows from the
// sort's exchanges, so the sort itself is part of the map's contents.
#pragma once

#include "linker/link.h"

namespace linker {

// A comparison of two symbols: below 0, 0 or above 0.
using SymbolCompare = int (*)(const Symbol&, const Symbol&);

// By name, letters A-Z folded to a-z; names equal so are ordered by their bytes.
int compareSymbolNames(const Symbol& a, const Symbol& b);
// By kind (Data, Code, Absolute) and within a kind by offset.
int compareSymbolAddresses(const Symbol& a, const Symbol& b);
// Sorts the symbol list of the run in place (first/last and links follow).
void sortSymbolList(LinkRun& run, SymbolCompare compare);

}  // namespace linker

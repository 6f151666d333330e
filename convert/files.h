// The converter's file access, through the platform layer: reading a whole
// input file, and replacing an output file through a temporary name.
#pragma once

#include <string>

#include "convert/convert.h"

namespace convert {

Bytes readWholeFile(const std::string& path);

// Writes `contents` to a new temporary file beside `path`, then renames it
// over `path` in one step, so the name holds the earlier file or the whole
// new one at every moment (also when the run is killed). On any failure (a
// failed or short write, close or rename) the temporary is deleted and
// `path` is left untouched.
void replaceFile(const std::string& path, const Bytes& contents);

// The last component of a path (after the last "/", "\" or ":").
std::string baseName(const std::string& path);

}  // namespace convert

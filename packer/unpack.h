// The expander hlmunpack: reads a packed module or packed plain file and
// writes the data it stands for. A damaged or truncated packed file is
// reported, never trusted: nothing is written past the size in its header,
// and an incomplete output never replaces an existing file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "dos/console.h"

namespace packer {

// Receives the expanded data in order, in pieces.
using Sink = std::function<void(const uint8_t* bytes, std::size_t count)>;

struct ExpandResult {
    bool ok = false;
    std::string error;          // what is wrong with the packed data, when not ok
    bool module = false;        // a packed module (else a packed plain file)
    std::string storedName;     // a plain file's stored name
    uint32_t expandedSize = 0;  // the size the header gives
};

// Expands `size` bytes of packed data into `sink`. A packed module's
// formatVersion mark 0x84 is turned back into 4.
ExpandResult expandPacked(const uint8_t* data, std::size_t size, const Sink& sink);

// Convenience for tests: the whole expanded data, or an empty vector and
// the error in `error`.
std::vector<uint8_t> expandToVector(const std::vector<uint8_t>& packed, std::string* error = nullptr);

// Runs hlmunpack with its arguments (program name excluded), its texts going
// to the console's standard output. Returns the exit status.
int runUnpacker(const std::vector<std::string>& args, dos::Console& console);

}  // namespace packer

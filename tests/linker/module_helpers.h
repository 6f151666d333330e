// Helpers for the tests that read module files: a scratch directory, a
// runner for the real programs, and readers for the module file's fields.
#pragma once

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "format/module_format.h"
#include "run_helpers.h"
#include "tests/support/omf_builder.h"
#include "tests/support/sample_objects.h"

namespace module_helpers {

// A scratch directory (see run_helpers.h) that also takes object files.
class Scratch : public run_helpers::ScratchDirectory {
public:
    using testsupport::ScratchDir::write;
    void write(const std::string& name, const omf::ObjectFile& object) const { write(name, object.text()); }
};

using Result = run_helpers::ProgramResult;

// Runs hlmlinkr (or the given program) on `argument` in the current
// directory; `environment` is a list of NAME=value words for env.
Result runLink(const std::string& argument, const std::string& environment = "", const char* program = nullptr);

// The banner line of the R build and the "Linking" line.
std::string banner();

// The 32-bit field at `at` (a header field: at format::Off...).
inline uint32_t u32(const std::string& bytes, std::size_t at) {
    auto b = [&](std::size_t i) { return uint32_t(uint8_t(bytes.at(at + i))); };
    return b(0) | b(1) << 8 | b(2) << 16 | b(3) << 24;
}
// The fixed header of a module file, decoded by the format's reader.
inline format::ModuleHeader headerOf(const std::string& module) {
    if (module.size() < format::kModuleHeaderSize) throw std::out_of_range("shorter than a module header");
    return format::decodeModuleHeader(reinterpret_cast<const uint8_t*>(module.data()));
}
inline std::string bytesOf(const omf::Bytes& b) { return std::string(b.begin(), b.end()); }
std::string le32(uint32_t value);
// A text padded with blanks (or cut) to `width` characters.
std::string pad(const std::string& text, std::size_t width);

using samples::moduleStart;

// A definition file with the given extra lines.
std::string definition(const std::string& output, const std::string& inputs, const std::string& extra = "");

}  // namespace module_helpers

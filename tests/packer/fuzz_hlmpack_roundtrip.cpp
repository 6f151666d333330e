// Fuzz target: the packer on arbitrary input (as a plain file and, with the
// module signature put in front, as a module), then the expander on its
// output. The expanded data must equal the input, and the packed bytes must
// equal those of the plain search that walks every candidate.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "packer/packer.h"
#include "packer/unpack.h"

namespace {

// One in-process run of the packer; its exit status.
int pack(const std::vector<std::string>& args, bool exhaustiveSearch) {
    dos::CapturedConsole captured;
    try {
        return packer::runPacker(args, captured.console, exhaustiveSearch);
    } catch (const dos::ProgramExit& exit) {
        return exit.status;
    }
}

void check(const std::vector<uint8_t>& input) {
    {
        std::ofstream out("IN.BIN", std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(input.data()), std::streamsize(input.size()));
    }
    if (pack({"IN.BIN", "OUT.PK"}, false) != 0) return;  // refused (already packed, short module)
    std::ifstream in("OUT.PK", std::ios::binary);
    std::vector<uint8_t> packed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string error;
    if (packer::expandToVector(packed, &error) != input) std::abort();
    if (pack({"IN.BIN", "PLAIN.PK"}, true) != 0) std::abort();
    std::ifstream plainIn("PLAIN.PK", std::ios::binary);
    if (std::vector<uint8_t>((std::istreambuf_iterator<char>(plainIn)), std::istreambuf_iterator<char>()) != packed)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    // PK.TMP goes to the current directory: work in a scratch one, and go
    // back afterwards so the fuzzer's own relative paths stay valid.
    static const std::filesystem::path scratch = [] {
        auto dir = std::filesystem::temp_directory_path() / ("fuzz_hlmpack_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        return dir;
    }();
    if (size == 0) return 0;
    std::filesystem::path home = std::filesystem::current_path();
    std::filesystem::current_path(scratch);
    check(std::vector<uint8_t>(data, data + size));
    std::vector<uint8_t> module(400, 0);
    std::memcpy(module.data(), "Halvern Loadable Module\x1A\x04", 25);
    module.insert(module.end(), data, data + size);
    check(module);
    std::filesystem::current_path(home);
    return 0;
}

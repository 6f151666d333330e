// The packer and the expander under faults: packing a module in place and to
// another name (an earlier target there), expanding it over an earlier file;
// and a larger pack killed at spread moments.
#include <gtest/gtest.h>

#include "jobs.h"

namespace faults {
namespace {

// A module of some size, linked once for all the tests here.
const std::string& module() {
    static const std::string bytes = linkedModule(syntheticLinkInputs(12), "BIG");
    return bytes;
}

TEST(PackFaults, HlmpackInPlace) {
    Job job{HLMPACK_PATH, {"MOD.HLM", "MOD.HLM"}, {}, "", {{"MOD.HLM", module()}}, "", {"MOD.HLM"}, nullptr};
    expectEveryFaultHandled(job);
}

TEST(PackFaults, HlmpackToAnotherName) {
    Job job{HLMPACK_PATH,
            {"MOD.HLM", "MOD.PAK"},
            {},
            "",
            {{"MOD.HLM", module()}, {"MOD.PAK", earlier("MOD.PAK")}},
            "",
            {"MOD.PAK"},
            nullptr};
    expectEveryFaultHandled(job);
}

// The earlier output is under another spelling, so putting the new one in
// place takes two renames (over it, then to the spelling given).
TEST(PackFaults, Hlmunpack) {
    Job job{HLMUNPACK_PATH,
            {"MOD.PAK", "MOD.OUT"},
            {},
            "",
            {{"MOD.PAK", packedFile(module())}, {"mod.out", earlier("mod.out")}},
            "",
            {"MOD.OUT"},
            nullptr};
    expectEveryFaultHandled(job);
}

// Text-like bytes with repeats at many distances, so every kind of token occurs.
std::string largeSource(std::size_t size) {
    static const char* const words[] = {"segment ", "public ", "extern ", "fixup ", "module ",
                                        "offset ",  "\r\n",    "data ",   "code ",  "group "};
    std::string bytes;
    uint32_t state = 12345;
    while (bytes.size() < size) {
        state = state * 1103515245u + 12345u;
        if (state % 5 == 0)
            bytes += char(state >> 16);
        else
            bytes += words[(state >> 8) % 10];
    }
    bytes.resize(size);
    return bytes;
}

TEST(PackKills, LargePackInPlace) {
    Job job{HLMPACK_PATH,
            {"LARGE.BIN", "LARGE.BIN"},
            {},
            "",
            {{"LARGE.BIN", largeSource(LARGE_PACK_BYTES)}},
            "",
            {"LARGE.BIN"},
            nullptr};
    expectKillsHarmless(job, 16);
}

}  // namespace
}  // namespace faults

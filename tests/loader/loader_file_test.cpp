// The loader refuses damaged module files and failed bindings with status 2,
// one message on standard error and nothing run: each case damages one field
// of a good module (modules/counter.asm, linked with PRELUDE.OBJ).
#include <gtest/gtest.h>

#include <functional>

#include "fixture.h"

using namespace loader_test;

namespace {

// Header field offsets the cases change.
constexpr std::size_t kFormatVersion = 24, kCodeLength = 46, kAutoLoadOffset = 70, kRelocationOffset = 78,
                      kRelocationCount = 82, kImportOffset = 86, kImportCount = 90, kStart = 110, kExit = 114;

// One way to spoil a good module and the complaint it must cause. `damage` edits the linked file's
// bytes in memory, `options` goes before BAD.HLM on the command line, and `message` is looked up
// as a substring, so it can stop before text that depends on the linked layout. A case with an
// empty `damage` provokes its failure through `options` alone.
struct DamageCase {
    const char* what;
    std::function<void(std::string&)> damage;
    const char* options;
    const char* message;  // the part of the message after "hlmload32: BAD.HLM: "
};

// Reads a length-prefixed name: the byte at `at` is the length and the text follows it. The cast
// keeps a length above 127 from turning negative where char is signed.
std::string nameAt(const std::string& file, std::size_t at) { return file.substr(at + 1, uint8_t(file[at])); }

// A case must pass all checks that come before the one it aims at. The relocation count 0x40000000
// is 1073741824; times 4 bytes it is 2^32, which wraps to 0 in 32-bit arithmetic. The relocation
// field case sets bit 30 (field in the code image) and offset length - 3, so the 4-byte field ends
// one byte past the image. In the auto-load case, offset + 7 skips the length byte and six
// letters, turning CoreLib into CoreLiX.
const DamageCase kCases[] = {
    {"truncated header", [](std::string& f) { f.resize(100); }, "", "the file ends inside the module header"},
    {"signature", [](std::string& f) { f[0] = 'h'; }, "", "not a module file (no module signature)"},
    {"format version", [](std::string& f) { putU32(f, kFormatVersion, 5); }, "",
     "format version 5 is not one this loader reads"},
    {"code image past the end", [](std::string& f) { putU32(f, kCodeLength, uint32_t(f.size())); }, "",
     "runs past the end of the file"},
    {"relocation count past the end", [](std::string& f) { putU32(f, kRelocationCount, 0x40000000); }, "",
     "the relocation table (1073741824 entries at offset"},
    {"relocation field outside its image",
     [](std::string& f) { putU32(f, u32(f, kRelocationOffset), 0x40000000 | (u32(f, kCodeLength) - 3)); }, "",
     "relocation entry 0 ("},
    {"import count past the end", [](std::string& f) { putU32(f, kImportCount, 1000); }, "",
     "the import table (1000 entries at offset"},
    {"import fix-ups past the end",
     [](std::string& f) {
         // An import entry starts with its length-prefixed name, so the count lies 1 + length
         // bytes after the start of the entry.
         std::size_t at = u32(f, kImportOffset);
         // 0x10000000 fix-ups of 4 bytes each would need 0x40000000 bytes, far more than the file
         // has.
         putU32(f, at + 1 + uint8_t(f[at]), 0x10000000);  // the first import's fix-up count
     },
     "", "run past the end of the file"},
    {"start outside the code image", [](std::string& f) { putU32(f, kStart, u32(f, kCodeLength)); }, "",
     "the start procedure (offset"},
    {"exit outside the code image", [](std::string& f) { putU32(f, kExit, 0xFFFFFFF0); }, "",
     "the exit procedure (offset 4294967280) lies outside the code image"},
    {"unknown import",
     [](std::string& f) {
         // The length byte stays as it is, so the table still parses and the failure comes only
         // when the name is bound. No name in the host's symbol table starts with Q.
         std::size_t at = u32(f, kImportOffset);
         f[at + 1] = 'Q';  // the first import's first letter
     },
     "", "is not offered by this host"},
    {"unknown auto-load module", [](std::string& f) { f[u32(f, kAutoLoadOffset) + 7] = 'X'; }, "",
     "needs module CoreLiX, which this host does not stand in for"},
    {"call of a name not exported", [](std::string&) {}, "--call nothing", "the module exports no nothing"},
    {"call of a data export", [](std::string&) {}, "--call counter",
     "export counter is in the data image, not a procedure"},
};

// GoogleTest finds this overload by argument-dependent lookup and shows the label instead of the
// raw bytes of the struct.
void PrintTo(const DamageCase& c, std::ostream* out) { *out << c.what; }

class DamagedModule : public ::testing::TestWithParam<DamageCase> {};

TEST_P(DamagedModule, IsRefusedBeforeAnythingRuns) {
    Workshop shop;
    ASSERT_NO_FATAL_FAILURE(shop.assemble(moduleSource("counter.asm"), "COUNTER.OBJ"));
    shop.write("COUNTER.DEF", definition({"OUTPUT counter", "INPUT counter, prelude", "DESCRIPTION \"x\"",
                                          "VERSION 1, 0", "IMPORT @CORELIB.IMP", "MODULE CoreLib",
                                          "EXPORT twice counter"}));
    ASSERT_NO_FATAL_FAILURE(shop.link("COUNTER"));
    std::string file = shop.read("COUNTER.HLM");
    // The auto-load case overwrites the seventh letter of this name, so its expected message holds
    // only if CoreLib is the first entry.
    ASSERT_EQ(nameAt(file, u32(file, kAutoLoadOffset)), "CoreLib");
    GetParam().damage(file);
    shop.write("BAD.HLM", file);

    Result loaded = shop.load(std::string(GetParam().options) + " BAD.HLM");
    EXPECT_EQ(loaded.status, 2);
    // The loader prints its "module" line only after binding has succeeded, so empty output shows
    // that the start procedure was not reached.
    EXPECT_EQ(loaded.out, "");
    std::string prefix = "hlmload32: BAD.HLM: ";
    EXPECT_EQ(loaded.err.substr(0, prefix.size()), prefix) << loaded.err;
    EXPECT_NE(loaded.err.find(GetParam().message), std::string::npos) << loaded.err;
    EXPECT_EQ(loaded.err.back(), '\n');
    // The first newline is also the last character, hence exactly one line.
    EXPECT_EQ(loaded.err.find('\n'), loaded.err.size() - 1) << "one line: " << loaded.err;
}

INSTANTIATE_TEST_SUITE_P(Cases, DamagedModule, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<DamageCase>& info) {
                             // GoogleTest accepts only letters, digits and underscores here, so
                             // the rest is dropped: "truncated header" becomes "truncatedheader".
                             // Labels must still differ after that, since duplicate test names are
                             // rejected.
                             std::string name;
                             for (const char* c = info.param.what; *c; ++c)
                                 if (std::isalnum(uint8_t(*c))) name += *c;
                             return name;
                         });

TEST(LoaderCommandLine, WithoutModuleShowsUsage) {
    Workshop shop;
    // Three ways into usage(): no module at all, --call without a name after it, and an unknown
    // option even though a module follows.
    for (const char* arguments : {"", "--call", "--bogus X.HLM"}) {
        Result loaded = shop.load(arguments);
        EXPECT_EQ(loaded.status, 2) << arguments;
        EXPECT_EQ(loaded.err, "usage: hlmload32 [--call NAME]... [--verbose] MODULE [ARGUMENT]...\n") << arguments;
    }
    Result missing = shop.load("NOFILE.HLM");
    EXPECT_EQ(missing.status, 2);
    EXPECT_EQ(missing.err, "hlmload32: NOFILE.HLM: cannot open the module file\n");
}

}  // namespace

namespace {

// A module without tables after its data image: the linker leaves the data
// image's zero tail out of the file, and the loader maps it all the same.
TEST(LoaderFile, RunsAModuleWhoseFileEndsBeforeItsZeroTail) {
    Workshop shop;
    // The module defines _Prelude and _Stop itself, so it links without PRELUDE.OBJ. It has no
    // imports or relocations, and its data is 4 stored bytes followed by 8000 reserved ones.
    shop.write("short.asm",
               "bits 32\n"
               "segment _TEXT public align=16 use32 class=CODE\n"
               "global _Prelude, _Stop\n"
               "_Prelude:\n  xor eax, eax\n  ret\n"
               "_Stop:\n  ret\n"
               "segment _DATA public align=4 use32 class=DATA\n  dd 1\n"
               "segment _BSS public align=4 use32 class=DATA\n  resb 8000\n");
    ASSERT_NO_FATAL_FAILURE(shop.assemble("short.asm", "SHORT.OBJ"));
    shop.write("SHORT.DEF", definition({"OUTPUT short", "INPUT short", "DESCRIPTION \"x\"", "VERSION 1, 0"}));
    ASSERT_NO_FATAL_FAILURE(shop.link("SHORT"));
    std::string file = shop.read("SHORT.HLM");
    // Offsets 50 and 54 hold the data image's offset and length. The sum is taken in 64 bits so
    // that it cannot wrap. Without this check the test could pass on a file that stores the zeros.
    ASSERT_LT(file.size(), uint64_t(u32(file, 50)) + u32(file, 54)) << "the zero tail is in the file";

    Result loaded = shop.load("SHORT.HLM");
    EXPECT_EQ(loaded.err, "");
    EXPECT_EQ(loaded.out,
              "module SHORT.HLM\nstart\nstart returned 0\nexit\nHostCounter = 0\nHostMessage = \"\"\n");
    EXPECT_EQ(loaded.status, 0);
}

}  // namespace

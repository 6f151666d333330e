// Bad input ends with one clear line on standard error, status 2 and
// nothing run, never a crash: each damage case changes one field of a good
// module (modules/counter.asm linked with PRELUDE.OBJ); then packed modules
// that are truncated or damaged, files that are no module, auto-load
// modules that are missing or name each other in a circle, and command
// lines hlmrun cannot read.
#include <gtest/gtest.h>

#include <functional>

#include "fixture.h"

using namespace hlmrun_test;

namespace {

// Header fields the cases change.
constexpr std::size_t kFormatVersion = format::OffFormatVersion, kCodeLength = format::OffCodeImageLength,
                      kAutoLoadOffset = format::OffAutoLoadOffset, kRelocationOffset = format::OffRelocationOffset,
                      kRelocationCount = format::OffRelocationCount, kImportOffset = format::OffImportOffset,
                      kImportCount = format::OffImportCount, kExportOffset = format::OffExportOffset,
                      kStart = format::OffStartOffset, kExit = format::OffExitOffset, kCheck = format::OffCheckOffset;

// The cases below depend on this definition: CoreLib comes first in the auto-load table, there is
// at least one import and one export, and counter is exported from the data image.
const std::string kCounterDefinition =
    definition({"OUTPUT counter", "INPUT counter, prelude", "DESCRIPTION \"x\"", "VERSION 1, 0", "IMPORT @CORELIB.IMP",
                "MODULE CoreLib", "EXPORT twice counter"});

// Builds COUNTER.HLM in a workshop of its own, so a test can write damaged copies beside it
// without touching another test's files. A constructor cannot use the ASSERT macros, so a failed
// build does not stop here; the tests check the file's size or the packer's status before they go
// on.
class CounterModule {
public:
    CounterModule() {
        shop.assemble(moduleSource("counter.asm"), "COUNTER.OBJ");
        shop.write("COUNTER.DEF", kCounterDefinition);
        shop.link("COUNTER");
    }
    Workshop shop;
};

// One line on standard error that starts with `prefix` and holds `message`.
void expectOneLineError(const Result& ran, const std::string& prefix, const std::string& message) {
    EXPECT_EQ(ran.status, 2) << ran.err;
    EXPECT_EQ(ran.out, "");
    EXPECT_EQ(ran.err.substr(0, prefix.size()), prefix) << ran.err;
    EXPECT_NE(ran.err.find(message), std::string::npos) << ran.err;
    // The first newline must also be the last character. Empty output is caught by the message
    // search above, not here, since size() - 1 would wrap round to npos.
    EXPECT_EQ(ran.err.find('\n'), ran.err.size() - 1) << "one line: " << ran.err;
}

// damage edits the module's bytes in place, and options go before the file name on the command
// line. A case that tests only the options has a damage function that does nothing.
struct DamageCase {
    const char* what;
    std::function<void(std::string&)> damage;
    const char* options;
    const char* message;  // the part of the message after "hlmrun: BAD.HLM: "
};

// Values sit just past a limit or far beyond it. A relocation field starting 3 bytes before the
// end of the code image has one of its four bytes outside, and a start offset equal to the code
// length is the first one outside. 0x40000000 relocation entries of four bytes make 2^32 bytes, a
// size that would wrap to zero in 32-bit arithmetic.
const DamageCase kCases[] = {
    {"empty file", [](std::string& f) { f.clear(); }, "", "not a module file (no module signature)"},
    {"truncated header", [](std::string& f) { f.resize(100); }, "", "the file ends inside the module header"},
    {"signature", [](std::string& f) { f[0] = 'h'; }, "", "not a module file (no module signature)"},
    {"format version", [](std::string& f) { putU32(f, kFormatVersion, 5); }, "",
     "format version 5 is not one hlmrun reads"},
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
         std::size_t at = u32(f, kImportOffset);
         // The count follows the counted name: for a name of 4 characters it is at at + 5. The
         // cast keeps a length above 127 from turning negative.
         putU32(f, at + 1 + uint8_t(f[at]), 0x10000000);  // the first import's fix-up count
     },
     "", "run past the end of the file"},
    {"export name past the end", [](std::string& f) { f[u32(f, kExportOffset)] = char(255); }, "",
     "a name in the export table runs past the end of the file"},
    {"start outside the code image", [](std::string& f) { putU32(f, kStart, u32(f, kCodeLength)); }, "",
     "the start procedure (offset"},
    {"exit outside the code image", [](std::string& f) { putU32(f, kExit, 0xFFFFFFF0); }, "",
     "the exit procedure (offset 4294967280) lies outside the code image"},
    {"check outside the code image", [](std::string& f) { putU32(f, kCheck, 0x7FFFFFFF); }, "",
     "the check procedure (offset 2147483647) lies outside the code image"},
    {"import nobody provides",
     [](std::string& f) {
         std::size_t at = u32(f, kImportOffset);
         // Skips the length byte and leaves it unchanged, so the table still parses and only the
         // search for the name can fail.
         f[at + 1] = 'Q';  // the first import's first letter
     },
     "", "is provided by none of the module's auto-load modules nor the host library"},
    {"missing auto-load module", [](std::string& f) { f[u32(f, kAutoLoadOffset) + 7] = 'X'; }, "",
     "auto-load module CoreLiX not found (looked for CoreLiX.HLM on --path, HLM_PATH and in the module's "
     "directory)"},
    {"call of a name not exported", [](std::string&) {}, "--call nothing --", "the module exports no nothing"},
    {"call of a data export", [](std::string&) {}, "--call counter --",
     "export counter is in the data image, not a function"},
    {"check without a check procedure", [](std::string&) {}, "--check", "the module has no check procedure"},
};

// GoogleTest finds this by argument lookup and shows the case's description instead of the bytes
// of the struct.
void PrintTo(const DamageCase& c, std::ostream* out) { *out << c.what; }

class DamagedModule : public ::testing::TestWithParam<DamageCase> {};

// Damages a copy in memory and saves it under another name, so the prefix of the message also
// proves which file was reported.
TEST_P(DamagedModule, IsRefusedBeforeAnythingRuns) {
    CounterModule counter;
    std::string file = counter.shop.read("COUNTER.HLM");
    // The damage functions index the header without checks of their own, so the file must be
    // longer than the 130-byte fixed header.
    ASSERT_GT(file.size(), 130u);
    GetParam().damage(file);
    counter.shop.write("BAD.HLM", file);
    Result ran = counter.shop.hlmrun(std::string(GetParam().options) + " BAD.HLM");
    expectOneLineError(ran, "hlmrun: BAD.HLM: ", GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(Cases, DamagedModule, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<DamageCase>& info) {
                             // Test names may hold only letters, digits and underscores, so other
                             // characters are dropped: "empty file" becomes emptyfile.
                             // Descriptions must still differ once that is done.
                             std::string name;
                             for (const char* c = info.param.what; *c; ++c)
                                 if (std::isalnum(uint8_t(*c))) name += *c;
                             return name;
                         });

// Cuts and changes a good packed module at fixed positions, where each has a known message, then
// flips single bits through the rest, where only the manner of ending can be checked.
TEST(PackedModule, TruncatedOrDamagedIsRefusedWithTheExpandersReason) {
    CounterModule counter;
    Workshop& shop = counter.shop;
    ASSERT_EQ(shop.run(std::string(HLMPACK_PATH) + " COUNTER.HLM PACKED.HLM").status, 0);
    const std::string packed = shop.read("PACKED.HLM");
    // The cases cut at 300, 400 and 406, and substr throws when its start is past the end of the
    // string.
    ASSERT_GT(packed.size(), 420u);
    struct {
        const char* what;
        std::string bytes;
        const char* message;
    } cases[] = {
        {"inside the head", packed.substr(0, 300), "the packed module is damaged: the packed data ends early"},
        {"after the head", packed.substr(0, 406), "the packed module is damaged: the packed data ends early"},
        {"inside the stream", packed.substr(0, packed.size() - 8),
         "the packed module is damaged: the packed data ends early"},
        {"damaged header", packed.substr(0, 400) + "\x02" + packed.substr(401),
         "the packed module is damaged: the packed module header is damaged"},
    };
    for (const auto& c : cases) {
        shop.write("BAD.HLM", c.bytes);
        Result ran = shop.hlmrun("BAD.HLM");
        // Names the case in any failure reported from inside expectOneLineError.
        SCOPED_TRACE(c.what);
        expectOneLineError(ran, "hlmrun: BAD.HLM: ", c.message);
    }
    // Flipped bits anywhere in the stream: whatever the expanded bytes
    // become, hlmrun refuses them, runs them or reports their fault; it is
    // never ended by a signal of its own. (A flip may also turn the module's
    // code into a loop: such a run is stopped after a while and passed over.)
    for (std::size_t at = 406; at < packed.size(); at += 7) {
        std::string bytes = packed;
        // Flips one bit in every seventh byte. Since 7 and 8 share no factor, the bit moves by one
        // at each step (406 gives bit 6, 413 bit 5, 420 bit 4) and all eight positions take their
        // turn.
        bytes[at] = char(bytes[at] ^ (1 << (at % 8)));
        shop.write("FLIP.HLM", bytes);
        Result ran = shop.run("timeout -s KILL 10 " + shellQuoted(HLMRUN_PATH) + " FLIP.HLM");
        // timeout reports 128 + 9 when it had to send KILL itself.
        if (ran.status == 128 + 9) continue;
        EXPECT_NE(ran.status, -1) << at;
        if (ran.status != 0) {
            // A nonzero status must come with hlmrun's own message at the very start of standard
            // error; rfind with position 0 tests only that prefix.
            EXPECT_EQ(ran.err.rfind("hlmrun: ", 0), 0u) << at << ": status " << ran.status << ", " << ran.err;
        }
    }
}

TEST(NotAModule, TextAndMissingFilesAreRefused) {
    Workshop shop;
    // Longer than the 24-byte signature, so it is refused for its contents and not for being
    // short.
    shop.write("TEXT.HLM", "just some text, longer than a module's signature\n");
    expectOneLineError(shop.hlmrun("TEXT.HLM"), "hlmrun: TEXT.HLM: ", "not a module file (no module signature)");
    expectOneLineError(shop.hlmrun("NOFILE.HLM"), "hlmrun: NOFILE.HLM: ", "cannot open the module file");
    shop.write("PLAIN.TXT", "plain text, packed as a file\n");
    ASSERT_EQ(shop.run(std::string(HLMPACK_PATH) + " PLAIN.TXT PLAIN.PAK").status, 0);
    // Packed correctly, but not a module inside: it gets the message for plain text, not the one
    // for a damaged packed module.
    expectOneLineError(shop.hlmrun("PLAIN.PAK"), "hlmrun: PLAIN.PAK: ", "not a module file (no module signature)");
}

// Two modules of one empty start and exit procedure that name each other
// (and one that names itself) in their auto-load lists.
TEST(CircularAutoLoad, IsRefusedWithTheCircle) {
    Workshop shop;
    shop.write("tiny.asm",
               "bits 32\n"
               "segment _TEXT public align=16 use32 class=CODE\n"
               "global _Prelude, _Stop\n"
               "_Prelude:\n  xor eax, eax\n  ret\n"
               "_Stop:\n  ret\n");
    ASSERT_NO_FATAL_FAILURE(shop.assemble("tiny.asm", "TINY.OBJ"));
    // One object serves all four modules, which differ only in name and auto-load list. LOOPA is
    // linked before LOOPB.HLM exists, so the circle can only be found when hlmrun loads the
    // modules. CoreLib in loopb's list is outside the circle and must not appear in the message.
    for (const auto& [name, needs] : {std::pair<std::string, std::string>{"loopa", "LoopB"},
                                      {"loopb", "CoreLib LoopC"},
                                      {"loopc", "loopa"},
                                      {"self", "Self"}}) {
        shop.write(name + ".DEF", definition({"OUTPUT " + name, "INPUT tiny", "DESCRIPTION \"x\"", "MODULE " + needs}));
        ASSERT_NO_FATAL_FAILURE(shop.link(name));
    }
    expectOneLineError(shop.hlmrun("LOOPA.HLM"),
                       "hlmrun: ", "circular auto-load list: LOOPA.HLM -> LOOPB.HLM -> LOOPC.HLM -> LOOPA.HLM");
    // The shortest circle: a module that is its own auto-load module.
    expectOneLineError(shop.hlmrun("SELF.HLM"), "hlmrun: ", "circular auto-load list: SELF.HLM -> SELF.HLM");
}

TEST(CommandLine, ShowsUsageForWhatItCannotRead) {
    Workshop shop;
    // Covers no arguments, options without their values, a --call list without its closing --, an
    // unknown option, and a number too large for 32 bits (the largest is 4294967295).
    for (const char* arguments :
         {"", "--call", "--call f", "--call f 1 2 X.HLM", "--bogus X.HLM", "--map", "--call f 99999999999 -- X.HLM"}) {
        Result ran = shop.hlmrun(arguments);
        EXPECT_EQ(ran.status, 2) << arguments;
        EXPECT_EQ(ran.out, "") << arguments;
        EXPECT_NE(ran.err.find("usage: hlmrun [--map FILE] [--path DIRS] [--call NAME [ARG...] --] [--check] "
                               "[--verbose] [--gdb]\n"),
                  std::string::npos)
            << arguments << ": " << ran.err;
    }
    // Usage that was asked for goes to standard output with status 0, unlike the same text after
    // an error.
    Result help = shop.hlmrun("--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("usage: hlmrun ", 0), 0u) << help.out;
    EXPECT_NE(help.out.find("Exit status: 0 after a normal run"), std::string::npos) << help.out;
    Result version = shop.hlmrun("--version");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "hlmrun (hlmkit) 1.0.0\n");
}

}  // namespace

namespace {

// Thousands of damaged copies of linked and packed modules through the
// reader in one process built with AddressSanitizer (reader_stress.c).
TEST(DamagedCopies, AreRefusedOrReadWithinTheirBytes) {
    CounterModule counter;
    Workshop& shop = counter.shop;
    ASSERT_EQ(shop.run(std::string(HLMPACK_PATH) + " COUNTER.HLM PACKED.HLM").status, 0);
    Result stressed = shop.run(shellQuoted(READER_STRESS_PATH) + " 11 4000 COUNTER.HLM PACKED.HLM");
    EXPECT_EQ(stressed.status, 0) << stressed.err;
    EXPECT_EQ(stressed.out.rfind("accepted ", 0), 0u) << stressed.out;
    // AddressSanitizer writes its reports to standard error, so this must stay empty even when the
    // status is 0.
    EXPECT_EQ(stressed.err, "");
}

}  // namespace

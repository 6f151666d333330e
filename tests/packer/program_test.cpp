// hlmpack and hlmunpack as a user runs them: console bytes, exit statuses,
// the files left behind (PK.TMP removed, no partial target), the source's
// date and time on the target, and packing a file onto itself, including
// when the disk fills up on the way.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <thread>

#include "format/module_format.h"
#include "packer/unpack.h"
#include "tests/packer/fixture.h"

using namespace packtest;
namespace fs = std::filesystem;

namespace {

// Runs the built hlmpack and hlmunpack as child processes in a scratch directory and compares
// status, console text, file contents and the directory listing with exact expectations. The
// listing is what shows a leftover temporary or a partial target. A file-size limit passed to the
// runner stands in for a full disk, and a forked child killed after a delay for a crash. Later
// steps of a test often use files left by earlier ones, so their order matters.
const std::string kBanner = "\r\nOrvane HLM & File Packer, Version 1.44 R";

// Gives the low byte of the offset at multiples of 13 and zero elsewhere: offset 26 gives 26,
// offset 260 gives 4. The runs of zeros between them let a module shrink when packed.
uint8_t moduleFill(std::size_t i) { return uint8_t(i % 13 == 0 ? i : 0); }

// The same seed gives the same bytes on each call, so a test can rebuild the expected contents
// instead of keeping a copy.
Bytes randomBytes(std::size_t n, unsigned seed) {
    std::mt19937 random(seed);
    Bytes out(n);
    for (uint8_t& b : out) b = uint8_t(random());
    return out;
}

class PackerProgram : public ::testing::Test {
protected:
    ScratchDir dir;
    RunResult pack(const std::vector<std::string>& args, long limit = -1) {
        return runProgram(HLMPACK_PATH, args, limit);
    }
};

TEST_F(PackerProgram, RefusalsAndTheirMessages) {
    writeFile("EMPTY.TXT", {});
    writeFile("PACKED.TXT", toBytes("Packed File whatever follows"));
    // 0x84 is version 4 with the high bit set, the form hlmpack leaves in a module it has packed.
    writeFile("PACKED.HLM", makeModule(2000, 0x84, moduleFill));
    writeFile("SHORT.HLM", makeModule(399, 4, moduleFill));
    writeFile("RO.TXT", toBytes("read-only source"));
    // Read permission alone is not enough for a source: this file can be read and is still refused
    // with error 13.
    fs::permissions("RO.TXT", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    struct Case {
        std::vector<std::string> args;
        std::string console;
    } cases[] = {
        {{}, "\r\nUsage: \r\n  PACK <source name> <target name>\r\n"},
        {{"ONLY.TXT"}, "\r\nUsage: \r\n  PACK <source name> <target name>\r\n"},
        {{"EMPTY.TXT", "OUT"}, kBanner + "Error Reading Source File\r\n"},
        {{"MISSING.TXT", "OUT"}, kBanner + "Error 2 opening MISSING.TXT\r\n"},
        {{"RO.TXT", "OUT"}, kBanner + "Error 13 opening RO.TXT\r\n"},
        {{"PACKED.TXT", "OUT"}, kBanner + "\r\nAnalyzing File\r\nFile is already packed.\r\n"},
        {{"PACKED.HLM", "OUT"}, kBanner + "\r\nAnalyzing HLM\r\nHLM is already packed.\r\n"},
        {{"SHORT.HLM", "OUT"}, kBanner + "\r\nAnalyzing HLM\r\nHLM is shorter than its 400-byte header.\r\n"},
    };
    // Taken once, after the inputs are written. No case may change the directory, so this one list
    // holds for each of them.
    std::vector<std::string> before = dir.entries();
    for (const Case& c : cases) {
        RunResult run = pack(c.args);
        EXPECT_EQ(run.status, 1) << c.console;
        // The banner has no line end of its own. An error on opening or reading the source follows
        // it on the same line, while the Analyzing message brings its own CR LF.
        EXPECT_EQ(run.out, c.console);
        EXPECT_EQ(dir.entries(), before) << "no target and no PK.TMP left after " << c.console;
    }
}

TEST_F(PackerProgram, PacksAFileAndCleansUp) {
    writeFile("A.TXT", {0x41});
    RunResult run = pack({"A.TXT", "A.PK"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, kBanner + "\r\nAnalyzing File\r\nPacking File\r\n1 -> 36 (3500% Increase)\r\n");
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"A.PK", "A.TXT"}));
    EXPECT_EQ(readFile("A.PK").size(), 36u);

    Bytes text;
    // The phrase is 20 bytes long, so this makes 150 copies of it, and the index never reaches the
    // literal's closing null.
    for (int i = 0; i < 3000; i++) text.push_back(uint8_t("the quick brown fox "[i % 20]));
    writeFile("T.TXT", text);
    run = pack({"T.TXT", "T.PK", "ignored extra argument"});
    EXPECT_EQ(run.status, 0);
    // The size is read from the file, so the summary line is held against what was really written
    // and not against a fixed number.
    uint32_t packedSize = uint32_t(readFile("T.PK").size());
    EXPECT_EQ(run.out, kBanner + "\r\nAnalyzing File\r\nPacking File\r\n" + packer::summaryLine(3000, packedSize));
    EXPECT_LT(packedSize, 100u);
}

TEST_F(PackerProgram, PackingOntoItselfKeepsDateAndTime) {
    Bytes module = makeModule(20000, 4, moduleFill);
    writeFile("SELF.HLM", module);
    // Forty days back, so a target that merely got the current time would not pass.
    auto stamp = fs::file_time_type::clock::now() - std::chrono::hours(24 * 40);
    // DOS file times count in steps of two seconds. The stamp is moved to a whole multiple of
    // that, so it can come back exactly equal.
    stamp -=
        std::chrono::duration_cast<fs::file_time_type::duration>(stamp.time_since_epoch() % std::chrono::seconds(2));
    // Set after the file is written, because writing renews the time.
    fs::last_write_time("SELF.HLM", stamp);

    RunResult run = pack({"SELF.HLM", "SELF.HLM"});
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"SELF.HLM"}));
    Bytes packed = readFile("SELF.HLM");
    EXPECT_EQ(packed[format::OffFormatVersion], 0x84);
    EXPECT_LT(packed.size(), module.size());
    EXPECT_EQ(fs::last_write_time("SELF.HLM"), stamp);

    // The time has to survive two steps, from source to packed file and from there to the expanded
    // file.
    RunResult unpacked = runProgram(HLMUNPACK_PATH, {"SELF.HLM", "BACK.HLM"});
    EXPECT_EQ(unpacked.status, 0) << unpacked.out;
    EXPECT_EQ(readFile("BACK.HLM"), module);
    EXPECT_EQ(fs::last_write_time("BACK.HLM"), stamp);
}

TEST_F(PackerProgram, FullDiskLeavesSourceAndEarlierTargetAsTheyWere) {
    // A 10-byte source: PK.TMP takes 20 bytes, the packed file more than 31.
    Bytes source = toBytes("0123456789");
    writeFile("SRC.TXT", source);
    writeFile("OLD.PK", toBytes("an earlier target"));
    // Ten different bytes give ten two-byte literal tokens, and those 20 bytes fit under the limit
    // of 24; the packed file does not. The failure therefore falls in the second pass, after
    // "Packing File" is printed. The message speaks of a temp file because the packed bytes do not
    // go straight into OLD.PK.
    RunResult run = pack({"SRC.TXT", "OLD.PK"}, 24);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, kBanner + "\r\nAnalyzing File\r\nPacking File\r\nError Writing temp file\r\n");
    EXPECT_EQ(readFile("OLD.PK"), toBytes("an earlier target"));
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"OLD.PK", "SRC.TXT"}));

    // Onto itself: the only copy survives.
    run = pack({"SRC.TXT", "SRC.TXT"}, 24);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(readFile("SRC.TXT"), source);
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"OLD.PK", "SRC.TXT"}));

    // PK.TMP itself cannot be written.
    writeFile("BIG.BIN", randomBytes(5000, 1));
    // Random bytes hardly repeat, so they become mostly two-byte literals, and PK.TMP passes 4096
    // bytes well before the 5000 are analyzed. That is why "Packing File" is missing from the
    // output.
    run = pack({"BIG.BIN", "BIG.BIN"}, 4096);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, kBanner + "\r\nAnalyzing File\r\nError Writing temp file\r\n");
    EXPECT_EQ(readFile("BIG.BIN"), randomBytes(5000, 1));
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"BIG.BIN", "OLD.PK", "SRC.TXT"}));
}

TEST_F(PackerProgram, TargetThatCannotBeReplaced) {
    writeFile("SRC.TXT", toBytes("source text"));
    writeFile("RO.PK", toBytes("read-only target"));
    fs::permissions("RO.PK", fs::perms::owner_read);
    // Created as SUB but asked for as "sub" below, so the refusal also depends on names matching
    // without regard to case.
    fs::create_directory("SUB");
    struct Case {
        std::string target, console;
    } cases[] = {
        {"RO.PK", "Error opening RO.PK\r\n"},
        {"PK.TMP", "Error opening PK.TMP\r\n"},
        {"NODIR\\X.PK", "Error opening NODIR\\X.PK\r\n"},
        {"sub", "Error opening sub\r\n"},  // a directory: refused before the packing pass
    };
    for (const Case& c : cases) {
        RunResult run = pack({"SRC.TXT", c.target});
        EXPECT_EQ(run.status, 1) << c.target;
        // Each refusal comes after the analysis and before "Packing File", so an unusable target
        // is found before the second pass starts.
        EXPECT_EQ(run.out, kBanner + "\r\nAnalyzing File\r\n" + c.console);
        EXPECT_EQ(dir.entries(), (std::vector<std::string>{"RO.PK", "SRC.TXT", "SUB"})) << c.target;
    }
    EXPECT_EQ(readFile("RO.PK"), toBytes("read-only target"));
    // A target in another directory, named in DOS form.
    RunResult run = pack({"SRC.TXT", "SUB\\OUT.PK"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(packer::expandToVector(readFile("SUB/OUT.PK")), toBytes("source text"));
    // SUB was empty until now, so its first entry is the new file. Its name shows that the
    // backslash was taken as a separator and did not end up in the file name.
    EXPECT_EQ(fs::directory_iterator("SUB")->path().filename(), "OUT.PK");
}

TEST_F(PackerProgram, TheTargetsTemporaryNeverMeetsAnExistingFile) {
    Bytes text;
    // The phrase has 17 characters, and i / 1000 raises each by 0, 1 or 2, so an 'a' in the first
    // thousand bytes becomes 'b' in the second and 'c' in the third.
    for (int i = 0; i < 3000; i++) text.push_back(uint8_t("a temporary name "[i % 17] + i / 1000));
    // A source named like a fixed temporary name beside the target.
    writeFile("PK$TARGT.TMP", text);
    ASSERT_EQ(pack({"PK$TARGT.TMP", "OUT.PK"}).status, 0);
    EXPECT_EQ(readFile("PK$TARGT.TMP"), text);
    EXPECT_EQ(packer::expandToVector(readFile("OUT.PK")), text);
    ASSERT_EQ(pack({"PK$TARGT.TMP", "PK$TARGT.TMP"}).status, 0);
    EXPECT_EQ(packer::expandToVector(readFile("PK$TARGT.TMP")), text);
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"OUT.PK", "PK$TARGT.TMP"}));

    // An unrelated file of that name (in another case), then a read-only one.
    fs::remove("PK$TARGT.TMP");
    // This file is neither source nor target. It must keep its contents even though its name
    // matches when case is ignored.
    writeFile("pk$targt.tmp", toBytes("unrelated"));
    writeFile("SRC.TXT", text);
    ASSERT_EQ(pack({"SRC.TXT", "OUT.PK"}).status, 0);
    EXPECT_EQ(readFile("pk$targt.tmp"), toBytes("unrelated"));
    // Read-only is the harder variant: a run that needed this very name could not write to it, yet
    // packing must still end with status 0.
    fs::permissions("pk$targt.tmp", fs::perms::owner_read);
    RunResult run = pack({"SRC.TXT", "SRC.TXT"});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(readFile("pk$targt.tmp"), toBytes("unrelated"));
    EXPECT_EQ(packer::expandToVector(readFile("SRC.TXT")), text);
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"OUT.PK", "SRC.TXT", "pk$targt.tmp"}));
}

TEST_F(PackerProgram, HelpAndVersionAreNeverFileNames) {
    writeFile("SRC.TXT", toBytes("source text"));
    // The banner's text without its leading line break, closed by a plain LF.
    const std::string version = "Orvane HLM & File Packer, Version 1.44 R\n";
    struct Case {
        const char* program;
        std::vector<std::string> args;
        std::string start;
    } cases[] = {
        {HLMPACK_PATH, {"--help"}, "Usage: hlmpack SOURCE TARGET\n"},
        {HLMPACK_PATH, {"--version"}, version},
        {HLMPACK_PATH, {"SRC.TXT", "--help"}, "Usage: hlmpack SOURCE TARGET\n"},
        {HLMPACK_PATH, {"--version", "OUT.PK"}, version},
        {HLMUNPACK_PATH, {"--help"}, "Usage: hlmunpack PACKED OUTPUT\n"},
        {HLMUNPACK_PATH, {"SRC.TXT", "--version"}, "hlmunpack, "},
    };
    for (const Case& c : cases) {
        RunResult run = runProgram(c.program, c.args);
        EXPECT_EQ(run.status, 0) << c.args[0];
        EXPECT_EQ(run.out.substr(0, c.start.size()), c.start) << c.args[0];
        // These texts use bare LF line ends, unlike the CR LF of the packer's other messages.
        EXPECT_EQ(run.out.find('\r'), std::string::npos);
        EXPECT_EQ(dir.entries(), (std::vector<std::string>{"SRC.TXT"}));
    }
    // After the two names every argument is ignored, as before.
    RunResult run = pack({"SRC.TXT", "OUT.PK", "--help"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(packer::expandToVector(readFile("OUT.PK")), toBytes("source text"));
}

// Runs hlmpack and kills it after `delay`; returns when it has ended.
void packKilledAfter(const std::vector<std::string>& args, std::chrono::microseconds delay) {
    pid_t child = ::fork();
    if (child == 0) {
        int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        // execv wants pointers to non-const char. They point into args, which stays alive until
        // the new program takes over, and the list has to end with a null pointer.
        std::vector<char*> argv{const_cast<char*>(HLMPACK_PATH)};
        for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        ::execv(HLMPACK_PATH, argv.data());
        ::_exit(127);
    }
    // The delay counts from the fork and so includes program start. If hlmpack ends sooner, the
    // child stays unreaped until the waitpid below, so its pid cannot pass to another process
    // before the kill.
    std::this_thread::sleep_for(delay);
    ::kill(child, SIGKILL);
    // Waiting also makes sure the child has stopped writing before the caller looks at the files.
    int status = 0;
    ::waitpid(child, &status, 0);
}

// Killed at any moment, a run leaves under the target's name either the
// earlier file or the complete packed one, and the source as it was; what
// else it leaves is PK.TMP and its own temporary.
TEST_F(PackerProgram, KilledAtAnyMomentLosesNothing) {
    Bytes source;
    std::mt19937 random(3);
    while (source.size() < 400000) {
        std::string word = std::to_string(random() % 5000) + (random() % 9 ? " " : "\r\n");
        source.insert(source.end(), word.begin(), word.end());
    }
    const Bytes earlier = toBytes("an earlier target");
    // The clock starts before the source is written, so the measured time is somewhat longer than
    // the packing run alone.
    auto start = std::chrono::steady_clock::now();
    writeFile("SRC.TXT", source);
    ASSERT_EQ(pack({"SRC.TXT", "FULL.PK"}).status, 0);
    const auto full = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
    // The header stores the source's name and not the target's, so packing SRC.TXT to OLD.PK must
    // give these same bytes.
    const Bytes packed = readFile("FULL.PK");
    fs::remove("FULL.PK");
    auto removeLeftovers = [&] {
        for (const std::string& name : dir.entries()) {
            if (name == "SRC.TXT" || name == "OLD.PK" || name == "SELF.TXT") continue;
            // The run's own temporary is "HL", six more characters and ".TMP", 12 in all. The size
            // is tested before substr, which would throw on a name shorter than 8.
            EXPECT_TRUE(name == "PK.TMP" || (name.rfind("HL", 0) == 0 && name.size() == 12 && name.substr(8) == ".TMP"))
                << name;
            fs::remove(name);
        }
    };
    const int kills = 8;
    for (int k = 0; k < kills; k++) {
        // Spreads the kills evenly over a run: if a full run takes 80 ms, they fall at 0, 10, 20
        // and so on up to 70 ms.
        const auto delay = full * k / kills;
        // Written anew each round, since the previous run may have got far enough to replace it.
        writeFile("OLD.PK", earlier);
        packKilledAfter({"SRC.TXT", "OLD.PK"}, delay);
        Bytes left = readFile("OLD.PK");
        EXPECT_TRUE(left == earlier || left == packed) << "after " << delay.count() << " us";
        EXPECT_EQ(readFile("SRC.TXT"), source);
        removeLeftovers();

        writeFile("SELF.TXT", source);
        packKilledAfter({"SELF.TXT", "SELF.TXT"}, delay);
        left = readFile("SELF.TXT");
        // SELF.TXT puts another name in the header, so its packed form differs from the reference
        // bytes and is checked by expanding it.
        EXPECT_TRUE(left == source || packer::expandToVector(left) == source) << "after " << delay.count() << " us";
        removeLeftovers();
    }
}

TEST_F(PackerProgram, SourceNamedLikeTheTempFileIsRefused) {
    writeFile("PK.TMP", toBytes("precious data in a file named like the temp file"));
    // The lower-case name still means PK.TMP. Creating the token file over it would destroy the
    // source, so the run has to stop first.
    RunResult run = pack({"pk.tmp", "OUT.PK"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, kBanner + "Error opening temp file");
    EXPECT_EQ(readFile("PK.TMP"), toBytes("precious data in a file named like the temp file"));
}

TEST_F(PackerProgram, UnpackerMessagesAndStatuses) {
    writeFile("A.TXT", toBytes("hello, hello, hello"));
    ASSERT_EQ(pack({"A.TXT", "A.PK"}).status, 0);
    Bytes packed = readFile("A.PK");
    // Losing two bytes at the end leaves signature and header whole, so the damage shows only when
    // the data runs out.
    writeFile("CUT.PK", Bytes(packed.begin(), packed.end() - 2));
    writeFile("NOT.PK", toBytes("plain text, not packed"));
    writeFile("KEEP.OUT", toBytes("kept"));
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string console;
    } cases[] = {
        {{}, 1, "\r\nUsage: \r\n  hlmunpack <packed name> <output name>\r\n"},
        {{"MISSING.PK", "KEEP.OUT"}, 1, "Error 2 opening MISSING.PK\r\n"},
        {{"CUT.PK", "KEEP.OUT"}, 1, "CUT.PK is damaged: the packed data ends early\r\n"},
        {{"NOT.PK", "KEEP.OUT"}, 1, "NOT.PK is damaged: not a packed file (no module or packed-file signature)\r\n"},
        {{"A.PK", "A.OUT"}, 0, "A.PK -> A.OUT (19 bytes)\r\n"},
    };
    for (const Case& c : cases) {
        RunResult run = runProgram(HLMUNPACK_PATH, c.args);
        EXPECT_EQ(run.status, c.status) << c.console;
        EXPECT_EQ(run.out, c.console);
    }
    // Three failing runs named this file as their output, and none of them may have touched it.
    EXPECT_EQ(readFile("KEEP.OUT"), toBytes("kept"));
    EXPECT_EQ(readFile("A.OUT"), toBytes("hello, hello, hello"));
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"A.OUT", "A.PK", "A.TXT", "CUT.PK", "KEEP.OUT", "NOT.PK"}));
}

}  // namespace

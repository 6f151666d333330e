// Round trips over a generated corpus: every file packed (in-process, through
// the real files and PK.TMP) and expanded again equals the input, and the
// packed bytes equal those of the plain search that walks every candidate.
// Then damaged packed files: every truncation and many byte changes end in a
// message, never a crash or more output than the header's size.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "format/packed_file.h"
#include "packer/unpack.h"
#include "tests/packer/fixture.h"

using namespace packtest;

namespace {

struct Sample {
    std::string name;
    Bytes data;
};

Bytes skipBlockOf(std::size_t length, uint8_t fill) {
    Bytes block(format::kSkipSignature.begin(), format::kSkipSignature.end());
    block.insert(block.end(), {uint8_t(length), uint8_t(length >> 8), 0, 0});
    for (std::size_t i = 0; i < length; i++) block.push_back(uint8_t(fill + i));
    return block;
}

std::vector<Sample> corpus() {
    std::mt19937 random(12345);
    auto randomBytes = [&](std::size_t n, int alphabet) {
        Bytes out(n);
        for (uint8_t& b : out) b = uint8_t(random() % unsigned(alphabet));
        return out;
    };
    std::vector<Sample> samples;
    for (std::size_t size : {1, 2, 3, 4, 5, 399, 2047, 2048, 2049, 4095, 4096, 4097, 8191, 8192, 8193, 10240, 20000})
        samples.push_back({"random " + std::to_string(size), randomBytes(size, 256)});
    samples.push_back({"random small alphabet", randomBytes(30000, 4)});
    samples.push_back({"random two letters", randomBytes(40000, 2)});

    Bytes text;
    const char* words[] = {"module ", "loader ", "packed ", "segment ", "the ", "of ", "symbol ", "table\r\n"};
    while (text.size() < 60000) {
        const char* word = words[random() % 8];
        text.insert(text.end(), word, word + std::strlen(word));
    }
    samples.push_back({"text", text});
    // Larger than the expander's output buffer several times over, so
    // back-references cross the points where it hands data on.
    Bytes mix;
    while (mix.size() < 400000) {
        mix.insert(mix.end(), text.begin() + long(random() % 50000), text.begin() + 50000 + long(random() % 9000));
        Bytes noise = randomBytes(random() % 3000, 256);
        mix.insert(mix.end(), noise.begin(), noise.end());
    }
    samples.push_back({"text and noise 400000", mix});

    for (std::size_t run : {6, 4094, 4095, 4096, 8192, 9000, 20001}) {
        Bytes data = toBytes("head");
        data.insert(data.end(), run, 'Z');
        data.insert(data.end(), {'t', 'a', 'i', 'l'});
        samples.push_back({"run " + std::to_string(run), data});
    }
    samples.push_back({"all zeros 8192", Bytes(8192, 0)});
    samples.push_back({"all zeros 8195", Bytes(8195, 0)});

    for (int period : {2, 3, 7, 64, 255, 1000, 4095, 4096, 5000}) {
        Bytes unit = randomBytes(std::size_t(period), 256), data;
        while (data.size() < 30000) data.insert(data.end(), unit.begin(), unit.end());
        samples.push_back({"period " + std::to_string(period), data});
    }

    for (std::size_t size : {400, 401, 8192, 25000}) {
        Bytes module = makeModule(size, 4, [](std::size_t i) { return uint8_t((i / 50) % 3 ? i * 31 : 0); });
        samples.push_back({"module " + std::to_string(size), module});
    }

    // Skip blocks: small ones among text, one reaching past the ring end, one
    // larger than the lookahead, one whose length runs past the file end,
    // and repeats that tempt the match finder into a block.
    Bytes mixed;
    for (int i = 0; i < 40; i++) {
        mixed.insert(mixed.end(), text.begin() + i * 300, text.begin() + i * 300 + 200);
        Bytes block = skipBlockOf(std::size_t(20 + i * 37), uint8_t(i));
        mixed.insert(mixed.end(), block.begin(), block.end());
    }
    samples.push_back({"skip blocks among text", mixed});
    Bytes large = randomBytes(3000, 256);
    Bytes block = skipBlockOf(20000, 7);
    large.insert(large.end(), block.begin(), block.end());
    large.insert(large.end(), text.begin(), text.begin() + 5000);
    samples.push_back({"skip block larger than the lookahead", large});
    Bytes cut = randomBytes(100, 256);
    Bytes head = skipBlockOf(500, 1);
    cut.insert(cut.end(), head.begin(), head.begin() + 200);
    samples.push_back({"skip block cut by the file end", cut});
    Bytes wrap = randomBytes(100, 256);
    Bytes big = skipBlockOf(65530, 3);
    wrap.insert(wrap.end(), big.begin(), big.end());
    samples.push_back({"skip block whose size wraps 16 bits", wrap});
    Bytes tempt = toBytes("xxABCDEFGHxx");
    Bytes b2 = skipBlockOf(8, 'A');
    tempt.insert(tempt.end(), b2.begin(), b2.end());
    tempt.insert(tempt.end(), b2.begin(), b2.end());
    tempt.insert(tempt.end(), tempt.begin(), tempt.begin() + 12);
    samples.push_back({"repeated skip blocks", tempt});

    // Skip blocks while the window grows, so that the lookahead runs low and
    // empty before the first 4096 bytes of the window are taken: positions
    // are inserted before the bytes after them are read, and matches meet the
    // ring's end and the guard bytes then.
    for (int k = 0; k < 12; k++) {
        Bytes data;
        while (data.size() < 30000) {
            if (random() % 3 == 0) {
                Bytes skip = skipBlockOf(1000 + random() % 6000, uint8_t(random()));
                data.insert(data.end(), skip.begin(), skip.end());
            }
            std::size_t from = random() % 40000, length = 1 + random() % (k < 6 ? 400 : 3000);
            data.insert(data.end(), text.begin() + long(from), text.begin() + long(from + length));
            if (random() % 4 == 0) data.insert(data.end(), random() % 20, uint8_t(random() % 3));
        }
        samples.push_back({"skip blocks in the window phase " + std::to_string(k), data});
    }
    return samples;
}

TEST(RoundTrip, CorpusExpandsToItsInputAndShortcutsChangeNothing) {
    ScratchDir dir;
    for (const Sample& sample : corpus()) {
        Bytes packed = packBytes(sample.data);
        ASSERT_FALSE(packed.empty()) << sample.name;
        std::string error;
        EXPECT_EQ(packer::expandToVector(packed, &error), sample.data) << sample.name << ": " << error;
        EXPECT_EQ(packBytes(sample.data, "DATA.BIN", true), packed) << sample.name << " (exhaustive search)";
    }
}

// The memory run (source, PK.TMP and target in memory) against the run
// through files: the same status, texts and packed bytes on the corpus and
// on the sources the packer refuses, and no file made.
TEST(RoundTrip, MemoryRunMatchesTheRunThroughFiles) {
    ScratchDir dir;
    std::vector<Sample> samples = corpus();
    const Bytes text = toBytes("some text, some text, some more text");
    samples.push_back({"empty", {}});
    samples.push_back({"packed file", packBytes(text)});
    samples.push_back({"packed module", packBytes(makeModule(900, 4, [](std::size_t i) { return uint8_t(i % 7); }))});
    samples.push_back({"module shorter than its head", makeModule(399, 4, [](std::size_t) { return uint8_t(0); })});
    for (const Sample& sample : samples) {
        writeFile("DATA.BIN", sample.data);
        PackRun fileRun = packInProcess("DATA.BIN", "DATA.PK");
        Bytes fromFile = fileRun.status == 0 ? readFile("DATA.PK") : Bytes{};
        std::filesystem::remove("DATA.BIN");
        std::filesystem::remove("DATA.PK");

        dos::CapturedConsole captured;
        Bytes fromMemory;
        int status = -1;
        try {
            status = packer::packToVector(sample.data, "DATA.BIN", fromMemory, captured.console);
        } catch (const dos::ProgramExit& exit) {
            status = exit.status;
        }
        EXPECT_EQ(status, fileRun.status) << sample.name;
        EXPECT_EQ(captured.out(), fileRun.console) << sample.name;
        EXPECT_EQ(fromMemory, fromFile) << sample.name;
        EXPECT_EQ(dir.entries(), std::vector<std::string>{}) << sample.name;
    }
}

// A thread's runs reuse the search tables and clear only their heads: after
// a larger, different source has filled them (in both search modes), a
// source packs to the bytes of a fresh hlmpack process.
TEST(RoundTrip, TablesLeftByAnEarlierRunChangeNothing) {
    ScratchDir dir;
    const std::vector<Sample> samples = corpus();
    const Sample* earlier = nullptr;
    for (const Sample& sample : samples)
        if (sample.name == "text") earlier = &sample;
    ASSERT_NE(earlier, nullptr);
    for (const Sample& sample : samples) {
        if (sample.data.size() < 2000 || &sample == earlier) continue;
        writeFile("DATA.BIN", sample.data);
        ASSERT_EQ(runProgram(HLMPACK_PATH, {"DATA.BIN", "FRESH.PK"}).status, 0) << sample.name;
        const Bytes fresh = readFile("FRESH.PK");
        for (bool exhaustive : {false, true}) {
            ASSERT_FALSE(packBytes(earlier->data, "EARLIER.BIN", exhaustive).empty());
            EXPECT_EQ(packBytes(sample.data, "DATA.BIN", exhaustive), fresh)
                << sample.name << (exhaustive ? " (exhaustive search)" : "");
        }
    }
}

TEST(RoundTrip, CompressesWhatRepeats) {
    ScratchDir dir;
    Bytes zeros(100000, 0);
    EXPECT_LT(packBytes(zeros).size(), 200u);
    Bytes periodic;
    while (periodic.size() < 100000) periodic.push_back(uint8_t(periodic.size() % 100));
    EXPECT_LT(packBytes(periodic).size(), 1000u);
}

// Expands damaged data; the output never exceeds the size in the header.
void expandDamaged(const Bytes& damaged, bool mustFail, const std::string& what) {
    uint64_t produced = 0;
    packer::ExpandResult result = packer::expandPacked(damaged.data(), damaged.size(),
                                                       [&](const uint8_t*, std::size_t count) { produced += count; });
    if (result.ok) {
        EXPECT_EQ(produced, result.expandedSize) << what;
    } else {
        EXPECT_FALSE(result.error.empty()) << what;
    }
    if (mustFail) {
        EXPECT_FALSE(result.ok) << what;
    }
    EXPECT_LE(produced, result.expandedSize) << what;
}

TEST(DamagedInput, EveryTruncationIsReported) {
    ScratchDir dir;
    Bytes input = toBytes("a little text, a little text, and then some other text");
    Bytes block = skipBlockOf(30, 0);
    input.insert(input.end(), block.begin(), block.end());
    input.insert(input.end(), 300, 'q');
    for (const Bytes& packed :
         {packBytes(input), packBytes(makeModule(900, 4, [](std::size_t i) { return uint8_t(i % 5); }))}) {
        ASSERT_FALSE(packed.empty());
        for (std::size_t length = 0; length < packed.size(); length++)
            expandDamaged(Bytes(packed.begin(), packed.begin() + long(length)), true,
                          "cut at " + std::to_string(length));
    }
}

TEST(DamagedInput, ChangedBytesNeverCrash) {
    ScratchDir dir;
    Bytes input;
    for (int i = 0; i < 3000; i++) input.push_back(uint8_t("abcabdabe"[i % 9] + i / 500));
    Bytes packed = packBytes(input);
    ASSERT_FALSE(packed.empty());
    std::mt19937 random(7);
    for (int trial = 0; trial < 3000; trial++) {
        Bytes damaged = packed;
        int changes = 1 + int(random() % 3);
        // Only the tokens after the packed file's header are changed.
        const std::size_t head = format::kPackedFileHeaderSize;
        for (int k = 0; k < changes; k++)
            damaged[head + random() % (damaged.size() - head)] ^= uint8_t(1 + random() % 255);
        expandDamaged(damaged, false, "trial " + std::to_string(trial));
    }
    // A header that claims more than the tokens give.
    Bytes claim = packed;
    claim[format::OffPackedFileSize] = 0xFF;
    claim[format::OffPackedFileSize + 1] = 0xFF;
    expandDamaged(claim, true, "size too large");
}

}  // namespace

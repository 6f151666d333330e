// Byte-exact checks of the packer: the one-byte file and the 400-byte module,
// the name field, the code trees, and the tokens the analysis pass writes
// into PK.TMP for runs, matches, ties, the lookahead end and skip blocks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "format/module_format.h"
#include "format/packed_file.h"
#include "packer/unpack.h"
#include "tests/packer/fixture.h"

using namespace packtest;

namespace {

Bytes lit(uint8_t b) { return {format::kLiteralMarker, b}; }
Bytes match(uint32_t length, uint32_t offset) {
    if (length < 254) return {0x30, uint8_t(length), uint8_t(offset), uint8_t(offset >> 8)};
    return {0x30, 0xFE, uint8_t(length), uint8_t(length >> 8), uint8_t(offset), uint8_t(offset >> 8)};
}
Bytes literals(const std::string& text) {
    Bytes out;
    for (char c : text) out.insert(out.end(), {format::kLiteralMarker, uint8_t(c)});
    return out;
}
Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}
Bytes skipBlock(const Bytes& data) {
    Bytes block(format::kSkipSignature.begin(), format::kSkipSignature.end());
    block.push_back(uint8_t(data.size()));
    block.push_back(uint8_t(data.size() >> 8));
    block.push_back(0);
    block.push_back(0);
    block.insert(block.end(), data.begin(), data.end());
    return block;
}
uint8_t byteOfOffset(std::size_t i) { return uint8_t(i * 7 + 3); }

class PackerExamples : public ::testing::Test {
protected:
    ScratchDir dir;
};

TEST_F(PackerExamples, OneByteFileIsExactly36Bytes) {
    Bytes packed = packBytes({0x41}, "A.TXT");
    Bytes expected = toBytes("Packed File A.TXT");
    expected.insert(expected.end(), 7, 0);
    expected.insert(expected.end(), {0x1A, 0x01, 0x0A, 0x01, 0x00, 0x00, 0x00, 0x06, 0x05, 0x38, 0x10, 0x20});
    EXPECT_EQ(packed, expected);
}

TEST_F(PackerExamples, FourHundredByteModuleIsExactly410Bytes) {
    Bytes module = makeModule(400, 4, byteOfOffset);
    Bytes packed = packBytes(module, "M.HLM");
    Bytes expected = module;
    expected[format::OffFormatVersion] = 0x84;
    // 01 0A, the size 400, three one-leaf trees (0, 3, 0) in 27 bits.
    expected.insert(expected.end(), {0x01, 0x0A, 0x90, 0x01, 0x00, 0x00, 0x01, 0x0E, 0x04, 0x00});
    EXPECT_EQ(packed, expected);
    EXPECT_EQ(packer::expandToVector(packed), module);  // formatVersion back to 4

    // The packed module is refused.
    writeFile("P.HLM", packed);
    PackRun again = packInProcess("P.HLM", "Q.HLM");
    EXPECT_EQ(again.status, 1);
    EXPECT_EQ(again.console,
              "\r\nOrvane HLM & File Packer, Version 1.44 R\r\nAnalyzing HLM\r\nHLM is already packed.\r\n");
    EXPECT_FALSE(std::filesystem::exists("Q.HLM"));
}

TEST_F(PackerExamples, ModuleOfAnotherVersionIsPackedWithoutTheMark) {
    Bytes module = makeModule(1000, 5, byteOfOffset);
    writeFile("M.HLM", module);
    PackRun run = packInProcess("M.HLM", "P.HLM");
    ASSERT_EQ(run.status, 0);
    EXPECT_NE(run.console.find("Packing HLM\r\n"), std::string::npos);
    EXPECT_NE(run.console.find("\r\nThis is not really an HLM\r\n"), std::string::npos);
    Bytes packed = readFile("P.HLM");
    EXPECT_TRUE(std::equal(module.begin(), module.begin() + format::kPackedHeadSize, packed.begin()));
    EXPECT_EQ(packer::expandToVector(packed), module);
}

TEST_F(PackerExamples, NameFieldTakesTwelveCharacters) {
    struct Case {
        std::string name, field;
    } cases[] = {
        {"ABCDEFGH.TXT", "ABCDEFGH.TXT"},
        {"LONGERNAME.DATA", "LONGERNAME.D"},
        {"X", std::string("X") + std::string(11, '\0')},
    };
    for (const Case& c : cases) {
        Bytes packed = packBytes(toBytes("some text"), c.name);
        ASSERT_GE(packed.size(), format::kPackedFileHeaderSize) << c.name;
        auto name = packed.begin() + format::OffPackedName;
        EXPECT_EQ(std::string(name, name + format::kPackedNameSize), c.field) << c.name;
        EXPECT_EQ(packed[format::OffPackedFileMarker], 0x1A);
    }
    // The name part of a path with a drive and directories.
    EXPECT_EQ(packer::fileNamePart("C:\\DIR/SUB\\NAME.EXT"), "NAME.EXT");
    EXPECT_EQ(packer::fileNamePart("C:NAME.EXT"), "NAME.EXT");
    EXPECT_EQ(packer::fileNamePart("NAME.EXT"), "NAME.EXT");
}

// The codes of a tree built from counts, written first bit (root) first.
std::vector<std::string> codesOf(const std::vector<std::pair<int, uint32_t>>& symbols) {
    dos::CapturedConsole captured;
    packer::Packer pk(captured.console);
    std::array<uint32_t, 260> table{};
    for (auto [symbol, count] : symbols) table[symbol] = count;
    std::array<packer::nodeStruct*, 256> leaves{};
    packer::BuildShannonTree(pk, table, leaves);
    std::vector<std::string> codes;
    for (auto [symbol, count] : symbols) {
        const packer::nodeStruct* leaf = leaves[symbol];
        if (!leaf) {
            codes.push_back("none");
            continue;
        }
        std::string code;
        for (int i = 0; i < leaf->length; i++) code += (leaf->code[i >> 3] >> (i & 7)) & 1 ? '1' : '0';
        codes.push_back(code);
    }
    return codes;
}

TEST(ShannonTrees, SplitRules) {
    struct Case {
        std::vector<uint32_t> counts;  // in sorted order (symbols 200, 199, ... so ties keep this order)
        std::vector<std::string> codes;
    } cases[] = {
        {{5, 3, 2}, {"0", "10", "11"}},
        {{1, 1, 1, 1, 1, 1}, {"00", "01", "100", "101", "110", "111"}},
        {{2, 2, 2, 1, 1, 1, 1}, {"00", "01", "100", "101", "110", "1110", "1111"}},
        {{10, 1, 1, 1, 1, 1, 1}, {"0", "100", "101", "1100", "1101", "1110", "1111"}},
        {{1, 1, 1, 1, 1}, {"00", "01", "10", "110", "111"}},
        {{2, 2, 2, 2, 2, 2, 2}, {"000", "001", "010", "011", "10", "110", "111"}},
        {{7}, {""}},
    };
    for (const Case& c : cases) {
        std::vector<std::pair<int, uint32_t>> symbols;
        for (std::size_t i = 0; i < c.counts.size(); i++) symbols.push_back({200 - int(i), c.counts[i]});
        EXPECT_EQ(codesOf(symbols), c.codes) << "first count " << c.counts[0] << ", " << c.counts.size() << " symbols";
    }
    // Equal counts: the higher symbol first; symbols that never occur get no leaf.
    EXPECT_EQ(codesOf({{10, 4}, {20, 4}, {30, 0}}), (std::vector<std::string>{"1", "0", "none"}));
}

TEST(ShannonTrees, PreOrderFormAndBits) {
    ScratchDir dir;
    dos::CapturedConsole captured;
    packer::Packer pk(captured.console);
    int error = 0;
    pk.target = dos::createFile("BITS.BIN", error);
    std::array<uint32_t, 260> table{};
    table[0x41] = 2;
    table[0x42] = 1;
    std::array<packer::nodeStruct*, 256> leaves{};
    packer::nodeStruct* root = packer::BuildShannonTree(pk, table, leaves);
    packer::WriteShannonTree(pk, root);  // 0, 1 0x41, 1 0x42: 19 bits
    EXPECT_EQ(pk.writeBufferIndex, 19u);
    packer::AllignTempFile(pk);
    uint8_t byte = 0xA5;
    packer::WriteBits(pk, 8, &byte);  // whole bytes at a boundary stand unchanged
    packer::FlushBits(pk);
    packer::WriteTargetStage(pk);
    pk.target.close();
    EXPECT_EQ(readFile("BITS.BIN"), (Bytes{0x06, 0x15, 0x02, 0xA5}));
}

struct TokenCase {
    const char* what;
    Bytes input;
    Bytes tokens;
};

TEST(AnalysisTokens, EdgeCases) {
    ScratchDir dir;
    std::string xyz;
    for (int i = 0; i < 7; i++) xyz += "xyz";
    const TokenCase cases[] = {
        {"six equal bytes: a literal and a match of 5 at offset 1", toBytes("AAAAAAbcdefgh"),
         cat({lit('A'), match(5, 1), literals("bcdefgh")})},
        {"five equal bytes go to the match search", toBytes("AAAAAbcdefgh"),
         cat({literals("AA"), match(3, 1), literals("bcdefgh")})},
        {"three bytes of lookahead are literals", toBytes("xabcdabc"), literals("xabcdabc")},
        {"four bytes of lookahead can match", toBytes("xabcdabcd"), cat({literals("xabcd"), match(4, 4)})},
        {"position 0 is never a source", toBytes("abcdefabcdef"), cat({literals("abcdefa"), match(5, 6)})},
        {"a tie keeps the nearer candidate", toBytes("_abcdXabcdYabcd"),
         cat({literals("_abcdX"), match(4, 5), literals("Y"), match(4, 5)})},
        {"a match longer than its offset", toBytes("_" + xyz + "xy"), cat({literals("_xyz"), match(20, 3)})},
    };
    for (const TokenCase& c : cases) {
        for (bool exhaustive : {false, true}) {
            dos::CapturedConsole captured;
            packer::Packer pk(captured.console);
            EXPECT_EQ(analyzeBytes(c.input, pk, exhaustive), c.tokens) << c.what << (exhaustive ? " (exhaustive)" : "");
        }
    }
}

TEST(AnalysisTokens, MatchTouchingASkipBlockIsRefused) {
    ScratchDir dir;
    // 4200 bytes that share no 3-byte sequence with what follows fill the window.
    Bytes filler;
    for (int i = 0; i < 4200; i++) filler.push_back(uint8_t(0x80 + (i * i + i / 7) % 97));
    // "HELLOW" before the block would match 14 bytes into it; the earlier
    // "HELLOWq" gives 6 and is taken.
    Bytes tail = cat({toBytes("ZHELLOWqHELLOW"),
                      skipBlock({4, 0}),
                      toBytes("HELLOW"),
                      Bytes(format::kSkipSignature.begin(), format::kSkipSignature.end()),
                      {4, 0, 1, 1}});
    Bytes expected = cat({literals("ZHELLOWq"),
                          match(6, 7),
                          {0x30, 0xFF},
                          skipBlock({4, 0}),
                          match(6, 27),
                          literals(std::string(reinterpret_cast<const char*>(format::kSkipSignature.data()), 8)),
                          lit(4),
                          lit(0),
                          lit(1),
                          lit(1)});
    for (bool exhaustive : {false, true}) {
        dos::CapturedConsole captured;
        packer::Packer pk(captured.console);
        Bytes tokens = analyzeBytes(cat({filler, tail}), pk, exhaustive);
        ASSERT_GE(tokens.size(), expected.size());
        EXPECT_EQ(Bytes(tokens.end() - long(expected.size()), tokens.end()), expected);
    }
    // Without the block's bytes in the way the nearer, longer copy is taken.
    Bytes plain = cat({toBytes("ZHELLOWqHELLOW"), toBytes("abcdefgh"), toBytes("HELLOW"), toBytes("abcdefgh!")});
    dos::CapturedConsole captured;
    packer::Packer pk(captured.console);
    Bytes tokens = analyzeBytes(cat({filler, plain}), pk);
    Bytes nearer = cat({match(14, 14), lit('!')});
    EXPECT_EQ(Bytes(tokens.end() - long(nearer.size()), tokens.end()), nearer);
}

// While the window grows nothing is read: after a 7012-byte skip block the
// lookahead is what is left of the first 8192 bytes, so the first match ends
// at position 8192 exactly, and only then (lookahead empty, data left) is the
// ring read on. Reading ahead earlier would let the match run past 8192.
TEST(AnalysisTokens, WindowPhaseReadsAheadOnlyWhenTheLookaheadIsEmpty) {
    ScratchDir dir;
    Bytes blockData(7000);
    for (std::size_t i = 0; i < blockData.size(); i++) blockData[i] = uint8_t(i * 13 + 1);
    Bytes block = skipBlock(blockData);
    Bytes pattern;
    while (pattern.size() < 5000) pattern.push_back(uint8_t('a' + pattern.size() % 10));
    Bytes input = cat({block, pattern});
    // Positions 7012-7022 are literals (position 7012 lies on the window's
    // edge at 7022); the match at 7023 is bounded by the 1169 bytes left.
    Bytes expected = cat({{0x30, 0xFF}, block, literals("abcdefghija"), match(1169, 10)});
    for (bool exhaustive : {false, true}) {
        dos::CapturedConsole captured;
        packer::Packer pk(captured.console);
        Bytes tokens = analyzeBytes(input, pk, exhaustive);
        ASSERT_GT(tokens.size(), expected.size() + 2);
        EXPECT_EQ(Bytes(tokens.begin(), tokens.begin() + long(expected.size())), expected);
        EXPECT_EQ(tokens[expected.size()], 0x30) << "the next token is a match again";
    }
    EXPECT_EQ(packer::expandToVector(packBytes(input)), input);
}

// Position 8190 is inserted while the byte at 8192 is still to be read (and
// the guard bytes are still zero, so its hash leaves that byte out): once
// 8192 is read, "QR\0" at 8190 is the one copy of the bytes that come later.
TEST(AnalysisTokens, PositionInsertedBeforeItsBytesWereReadIsACandidate) {
    ScratchDir dir;
    std::mt19937 random(11);
    auto noise = [&](std::size_t n) {
        Bytes out(n);
        for (uint8_t& b : out) b = uint8_t(0x80 + random() % 0x80);
        return out;
    };
    Bytes input = cat({skipBlock(Bytes(7000, 0x11)),
                       noise(8190 - 7012),
                       toBytes("QR"),
                       {0},
                       noise(100),
                       toBytes("QR"),
                       {0},
                       toBytes("xyz")});
    const uint32_t p = 8190 + 3 + 100;
    Bytes tail = cat({match(3, p - 8190), literals("xyz")});
    for (bool exhaustive : {false, true}) {
        dos::CapturedConsole captured;
        packer::Packer pk(captured.console);
        Bytes tokens = analyzeBytes(input, pk, exhaustive);
        ASSERT_GE(tokens.size(), tail.size());
        EXPECT_EQ(Bytes(tokens.end() - long(tail.size()), tokens.end()), tail) << (exhaustive ? "exhaustive" : "");
    }
}

// A skip block head cut by the end of what was read in the window phase is
// read on before the step, so the block is recognised and copied whole.
TEST(AnalysisTokens, SkipBlockHeadCutByTheReadEnd) {
    ScratchDir dir;
    Bytes first;  // the second block's head starts 6 bytes before 8192
    while (first.size() < 8192 - 7012 - 6) first.push_back(uint8_t('a' + first.size() % 10));
    Bytes second = skipBlock(Bytes(30, 0x22));
    Bytes input = cat({skipBlock(Bytes(7000, 0x11)), first, second, toBytes("tail")});
    ASSERT_EQ(std::search(input.begin(), input.end(), second.begin(), second.end()) - input.begin(), 8192 - 6);
    dos::CapturedConsole captured;
    packer::Packer pk(captured.console);
    Bytes tokens = analyzeBytes(input, pk);
    Bytes marked = cat({{0x30, 0xFF}, second, literals("tail")});
    ASSERT_GE(tokens.size(), marked.size());
    EXPECT_EQ(Bytes(tokens.end() - long(marked.size()), tokens.end()), marked);
    EXPECT_EQ(pk.lengthTable[0xFF], 2u);
    EXPECT_EQ(packer::expandToVector(packBytes(input)), input);
}

TEST(AnalysisTokens, RunsLongerThan4094AcrossTheRingEnd) {
    ScratchDir dir;
    Bytes input(10000, 'A');
    for (char c : std::string("bcdefgh")) input.push_back(uint8_t(c));
    dos::CapturedConsole captured;
    packer::Packer pk(captured.console);
    // 4094 + 4094 bytes in phase 1, then the rest after the refill at ring index 0.
    Bytes expected =
        cat({lit('A'), match(4093, 1), lit('A'), match(4093, 1), lit('A'), match(1811, 1), literals("bcdefgh")});
    EXPECT_EQ(analyzeBytes(input, pk), expected);
    EXPECT_EQ(pk.lengthTable[254], 3u);
    EXPECT_EQ(pk.dataTable['A'], 3u);
    EXPECT_EQ(pk.offsetTable[0], 4u);  // the seed and three runs
}

TEST(AnalysisTokens, ModuleHeadIsCopiedAndItsEndIsNoSource) {
    ScratchDir dir;
    Bytes module = makeModule(400, 4, byteOfOffset);
    Bytes tail = toBytes("abcdefabcdef");
    Bytes input = cat({module, tail});
    dos::CapturedConsole captured;
    packer::Packer pk(captured.console);
    EXPECT_EQ(analyzeBytes(input, pk), cat({module, literals("abcdefa"), match(5, 6)}));
}

TEST_F(PackerExamples, LongMatchUsesTheEscapeAndThirteenBits) {
    Bytes unique;  // 300 bytes with no repeated 3-byte sequence
    for (int i = 0; i < 300; i++) unique.push_back(uint8_t(i < 256 ? i : (i - 256) * 5 + 1));
    Bytes input = cat({{'_'}, unique, unique});
    dos::CapturedConsole captured;
    packer::Packer pk(captured.console);
    Bytes tokens = analyzeBytes(input, pk);
    Bytes tail = match(300, 300);
    ASSERT_GE(tokens.size(), tail.size());
    EXPECT_TRUE(std::equal(tail.begin(), tail.end(), tokens.end() - long(tail.size())));
    EXPECT_EQ(pk.lengthTable[254], 1u);
    Bytes packed = packBytes(input);
    EXPECT_EQ(packer::expandToVector(packed), input);
}

TEST_F(PackerExamples, SkipBlockStandsByteForByteAtAByteBoundary) {
    Bytes block = skipBlock(toBytes("verbatim block data, never matched"));
    Bytes input = cat({toBytes("some text before the block "), block, toBytes("and text after; some text before")});
    dos::CapturedConsole captured;
    packer::Packer pk(captured.console);
    Bytes tokens = analyzeBytes(input, pk);
    Bytes marked = cat({{0x30, 0xFF}, block});
    EXPECT_NE(std::search(tokens.begin(), tokens.end(), marked.begin(), marked.end()), tokens.end());
    Bytes packed = packBytes(input);
    EXPECT_NE(std::search(packed.begin(), packed.end(), block.begin(), block.end()), packed.end());
    EXPECT_EQ(packer::expandToVector(packed), input);
}

TEST_F(PackerExamples, SummaryLine) {
    EXPECT_EQ(packer::summaryLine(1000, 250), "1000 -> 250 (75% Reduction)\r\n");
    EXPECT_EQ(packer::summaryLine(1000, 995), "1000 -> 995 (01% Reduction)\r\n");
    EXPECT_EQ(packer::summaryLine(1000, 1000), "1000 -> 1000 (00% Reduction)\r\n");
    EXPECT_EQ(packer::summaryLine(1, 36), "1 -> 36 (3500% Increase)\r\n");
    EXPECT_EQ(packer::summaryLine(100000000, 50000000), "100000000 -> 50000000 (50% Reduction)\r\n");
}

}  // namespace

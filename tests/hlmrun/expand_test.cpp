// hlmrun's in-memory expander against hlmunpack: packed modules and packed
// plain files of several kinds expand to the same bytes, and damaged ones
// are refused by both (the expander's code is compiled into expand_probe).
#include <gtest/gtest.h>

#include <random>

#include "fixture.h"

using namespace hlmrun_test;

namespace {

// Runs both expanders as programs in a Workshop, on files that hlmpack has packed there. One test
// compares their results with each other and with the original input; the other cuts a packed file
// short and expects both to refuse it. The helper puts together the shell command for the probe;
// it quotes only the program's path, so file names must be plain words.
std::string probe(const std::string& in, const std::string& out) {
    return shellQuoted(EXPAND_PROBE_PATH) + " " + in + " " + out;
}

TEST(Expander, GivesTheBytesHlmunpackGives) {
    Workshop shop;
    ASSERT_NO_FATAL_FAILURE(shop.buildHello());
    // The fixed seed gives the same noise in every run, so a failure can be repeated.
    std::mt19937 random(7);
    std::string noise(50000, 0), text, runs(70000, 'a');
    for (char& c : noise) c = char(random());
    for (int i = 0; i < 3000; ++i) text += "line " + std::to_string(i % 97) + " of some text\r\n";
    // Leaves runs of 999 equal bytes between the changed ones.
    for (std::size_t i = 0; i < runs.size(); i += 1000) runs[i] = char('b' + i % 20);  // long matches
    struct {
        const char* name;
        std::string bytes;
    } inputs[] = {
        {"HELLO.HLM", shop.read("HELLO.HLM")},
        {"ONE.TXT", "A"},
        {"NOISE.BIN", noise},
        {"TEXT.TXT", text},
        {"RUNS.BIN", runs},
    };
    for (const auto& input : inputs) {
        SCOPED_TRACE(input.name);
        shop.write(input.name, input.bytes);
        ASSERT_EQ(shop.run(std::string(HLMPACK_PATH) + " " + input.name + " PACKED").status, 0);
        ASSERT_EQ(shop.run(std::string(HLMUNPACK_PATH) + " PACKED BY_UNPACK").status, 0);
        Result probed = shop.run(probe("PACKED", "BY_PROBE"));
        // The file names are used again for each input, so a failed step must end the test before
        // a file left by the previous input is compared.
        ASSERT_EQ(probed.status, 0) << probed.out;
        EXPECT_EQ(shop.read("BY_PROBE"), shop.read("BY_UNPACK"));
        EXPECT_EQ(shop.read("BY_PROBE"), input.bytes);
    }
}

TEST(Expander, RefusesWhatHlmunpackRefuses) {
    Workshop shop;
    std::string text;
    for (int i = 0; i < 500; ++i) text += "some words " + std::to_string(i % 13) + "\n";
    shop.write("TEXT.TXT", text);
    ASSERT_EQ(shop.run(std::string(HLMPACK_PATH) + " TEXT.TXT PACKED").status, 0);
    std::string packed = shop.read("PACKED");
    for (std::size_t length :
         {std::size_t(0), std::size_t(11), std::size_t(30), std::size_t(31), packed.size() / 2, packed.size() - 1}) {
        shop.write("CUT", packed.substr(0, length));
        Result probed = shop.run(probe("CUT", "OUT"));
        Result unpacked = shop.run(std::string(HLMUNPACK_PATH) + " CUT OUT2");
        // The probe ends with 1 for damaged data and with 2 for wrong arguments or files it cannot
        // open, so the exact value matters here. For hlmunpack a nonzero status is enough.
        EXPECT_EQ(probed.status, 1) << length << ": " << probed.out;
        EXPECT_EQ(probed.out.rfind("damaged: ", 0), 0u) << length << ": " << probed.out;
        EXPECT_NE(unpacked.status, 0) << length;
    }
}

}  // namespace

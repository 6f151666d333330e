// The map file's list sort: hand-worked exchange orders for symbols that
// compare equal, the name and address comparisons, and the list links after
// sorting longer lists.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "linker/mapfile.h"

namespace {

using namespace linker;

// Builds the symbol list in the given order (first name first). Symbols of
// equal `value` compare equal under compareSymbolAddresses.
void buildList(LinkRun& run, const std::vector<std::pair<std::string, uint32_t>>& symbols) {
    Symbol* previous = nullptr;
    for (const auto& [name, value] : symbols) {
        // The address of each symbol is kept in the links while more are added, so the store must
        // not move its elements as it grows.
        Symbol& symbol = run.symbolStore.emplace_back();
        symbol.setName(run.names.keep(name));
        symbol.value = value;
        symbol.previous = previous;
        if (previous)
            previous->next = &symbol;
        else
            run.firstSymbol = &symbol;
        previous = &symbol;
    }
    // An empty input leaves previous null, and so lastSymbol too.
    run.lastSymbol = previous;
}

std::vector<std::string> names(const LinkRun& run) {
    std::vector<std::string> out;
    for (const Symbol* s = run.firstSymbol; s; s = s->next) out.emplace_back(s->name());
    return out;
}

// Both directions of the list agree and end at firstSymbol / lastSymbol.
void expectConsistentLinks(const LinkRun& run, std::size_t count) {
    std::size_t forward = 0;
    const Symbol* last = nullptr;
    for (const Symbol* s = run.firstSymbol; s; s = s->next, ++forward) {
        // Each symbol's previous must be the one just visited; for the first symbol that is null.
        EXPECT_EQ(s->previous, last);
        last = s;
    }
    EXPECT_EQ(last, run.lastSymbol);
    EXPECT_EQ(forward, count);
}

// Written by the comparison function below, which has no other way to hand a result back to the
// test. It must be null before a sort, or the pivot of an earlier sort would remain.
const Symbol* pivotOfFirstComparison = nullptr;
int recordingNameCompare(const Symbol& a, const Symbol& b) {
    // Only the first call records its second argument; later calls just compare.
    if (!pivotOfFirstComparison) pivotOfFirstComparison = &b;
    return compareSymbolNames(a, b);
}

// Pins the order of equal keys, which shows in the map file. The sort is not stable: a1, a2 with
// equal values come out as a2, a1, so replacing it by a stable sort would fail here.
TEST(MapListSort, EqualKeysFollowTheExchanges) {
    struct Case {
        std::vector<std::pair<std::string, uint32_t>> list;
        std::vector<std::string> sorted;
    };
    // Sorted by address (value); the names only tell the symbols apart.
    const Case cases[] = {
        {{{"a1", 5}, {"a2", 5}}, {"a2", "a1"}},
        {{{"b1", 2}, {"a", 1}, {"b2", 2}}, {"a", "b2", "b1"}},
        {{{"a1", 0}, {"a2", 0}, {"a3", 0}, {"a4", 0}}, {"a4", "a2", "a1", "a3"}},
        {{{"x", 7}}, {"x"}},
    };
    for (const Case& c : cases) {
        LinkRun run;
        buildList(run, c.list);
        sortSymbolList(run, compareSymbolAddresses);
        EXPECT_EQ(names(run), c.sorted);
        expectConsistentLinks(run, c.list.size());
    }
}

// All values are equal and only the names decide. The pivot expected for a list of three is its
// middle element, alpha.
TEST(MapListSort, GammaAlphaBetaPivotsOnAlpha) {
    LinkRun run;
    buildList(run, {{"gamma", 0}, {"alpha", 0}, {"beta", 0}});
    pivotOfFirstComparison = nullptr;
    sortSymbolList(run, recordingNameCompare);
    // Stops the test before the null pointer would be followed if the sort never compared
    // anything.
    ASSERT_NE(pivotOfFirstComparison, nullptr);
    EXPECT_EQ(pivotOfFirstComparison->name(), "alpha");
    EXPECT_EQ(names(run), (std::vector<std::string>{"alpha", "beta", "gamma"}));
    expectConsistentLinks(run, 3);
}

TEST(MapListSort, Comparisons) {
    Symbol a, b;
    struct NameCase {
        const char* left;
        const char* right;
        int sign;
    };
    const NameCase nameCases[] = {
        {"Alpha", "alpha", -1}, {"alpha", "Beta", -1}, {"_x", "B", -1},  // B folds to b (0x62), above '_' (0x5F)
        {"ab", "abc", -1},      {"ABC", "abc", -1},    {"same", "same", 0}, {"\xE9", "z", 1},  // unsigned bytes
    };
    // Names equal after case folding are told apart by their raw bytes: "ABC" precedes "abc" as
    // 0x41 is below 0x61. The byte 0xE9 is 233 and sorts above 'z' (122); as a signed char it
    // would be negative and sort below.
    for (const NameCase& c : nameCases) {
        a.setName(c.left);
        b.setName(c.right);
        int got = compareSymbolNames(a, b);
        // Reduces the result to -1, 0 or 1, since only its sign matters.
        EXPECT_EQ((got > 0) - (got < 0), c.sign) << c.left << " / " << c.right;
    }
    a.kind = Code;
    a.value = 0;
    b.kind = Data;
    b.value = 0xFFFFFFFF;
    // Data sorts before Code even though its offset here is the highest possible.
    EXPECT_GT(compareSymbolAddresses(a, b), 0);  // kind first
    a.kind = Absolute;
    b.kind = Code;
    // Absolute comes after Code, again against the offsets, so the kinds rank Data, Code,
    // Absolute.
    EXPECT_GT(compareSymbolAddresses(a, b), 0);
    b.kind = Absolute;
    // Returning the 32-bit difference would fail here: 0 - 0xFFFFFFFF wraps to 1, which is
    // positive.
    EXPECT_LT(compareSymbolAddresses(a, b), 0);  // then offset, unsigned
}

TEST(MapListSort, LongListsComeOutOrderedWithSoundLinks) {
    // The fixed seed gives the same lists on each run.
    std::mt19937 random(7);
    for (std::size_t count : {2u, 5u, 64u, 1000u, 20000u}) {
        LinkRun run;
        std::vector<std::pair<std::string, uint32_t>> list;
        for (std::size_t i = 0; i < count; ++i) {
            // One to three characters out of five allow only 5 + 25 + 125 = 155 names, so the
            // lists of 1000 and 20000 must contain duplicates, besides names that differ only in
            // case.
            std::string name(1 + random() % 3, 'a');
            for (char& ch : name) ch = "aAbB_"[random() % 5];
            list.emplace_back(name, uint32_t(random() % 50));
        }
        buildList(run, list);
        sortSymbolList(run, compareSymbolNames);
        expectConsistentLinks(run, count);
        for (const Symbol* s = run.firstSymbol; s->next; s = s->next) ASSERT_LE(compareSymbolNames(*s, *s->next), 0);
        // The second sort starts from the list ordered by name, so it also has to cope with links
        // left by a sort.
        sortSymbolList(run, compareSymbolAddresses);
        expectConsistentLinks(run, count);
        for (const Symbol* s = run.firstSymbol; s->next; s = s->next)
            ASSERT_LE(compareSymbolAddresses(*s, *s->next), 0);
    }
    // An ordered list and a reversed one of many distinct keys.
    for (bool reversed : {false, true}) {
        LinkRun run;
        std::vector<std::pair<std::string, uint32_t>> list;
        // The values are 0 to 49999, or 50000 down to 1. None repeats, so the check below can
        // demand strictly rising values.
        for (uint32_t i = 0; i < 50000; ++i) list.emplace_back("s", reversed ? 50000 - i : i);
        buildList(run, list);
        sortSymbolList(run, compareSymbolAddresses);
        expectConsistentLinks(run, list.size());
        for (const Symbol* s = run.firstSymbol; s->next; s = s->next) ASSERT_LT(s->value, s->next->value);
    }
}

}  // namespace

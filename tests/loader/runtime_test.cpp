// The runtime's import list files: CR LF lines, every name on an indented
// line (the list files' line rule), and every name they hold links through
// IMPORT @FILE.IMP and is bound by the test loader's host API.
#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "fixture.h"

using namespace loader_test;

namespace {

const char* const kListFiles[] = {"CORELIB.IMP", "NUMERIX.IMP", "TRANZ.IMP", "SERIO.IMP",
                                  "BERKNET.IMP", "DIRSVC.IMP",  "SCRKIT.IMP"};

// The names of a list file as this test reads it: every line that is not a
// comment holds one name after its indentation.
std::vector<std::string> namesOf(const std::string& text) {
    std::vector<std::string> names;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line[start] == '#') continue;
        names.push_back(line.substr(start));
    }
    return names;
}

TEST(ImportListFiles, HaveCrLfLinesAndIndentedNames) {
    Workshop shop;
    for (const char* file : kListFiles) {
        std::string text = shop.read(file);
        ASSERT_FALSE(text.empty()) << file;
        EXPECT_EQ(text.substr(text.size() - 2), "\r\n") << file;
        for (std::size_t at = 0; (at = text.find('\n', at)) != std::string::npos; ++at)
            EXPECT_TRUE(at > 0 && text[at - 1] == '\r') << file << ": a line end without CR at " << at;
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line);)
            EXPECT_TRUE(line[0] == '#' || line[0] == ' ') << file << ": " << line;
    }
}

// A nasm module whose data holds the address of every listed name: each
// becomes an import entry with one segment-relative fix-up.
TEST(ImportListFiles, EveryNameLinksAndIsBoundByTheHost) {
    Workshop shop;
    std::vector<std::string> names;
    for (const char* file : kListFiles)
        for (const std::string& name : namesOf(shop.read(file))) names.push_back(name);
    std::string source =
        "bits 32\n"
        "segment _TEXT public align=16 use32 class=CODE\n"
        "global main\n"
        "main:\n"
        "  xor eax, eax\n"
        "  ret\n"
        "segment _DATA public align=4 use32 class=DATA\n";
    for (const std::string& name : names) source += "extern " + name + "\n  dd " + name + "\n";
    shop.write("all.asm", source);
    ASSERT_NO_FATAL_FAILURE(shop.assemble("all.asm", "ALL.OBJ"));
    std::string imports = "IMPORT";
    for (const char* file : kListFiles) imports += std::string(" @") + file;
    shop.write("ALL.DEF", definition({"OUTPUT all", "INPUT all, prelude", "DESCRIPTION \"every import\"",
                                      "VERSION 1, 0", imports, "MODULE CoreLib Numerix"}));
    ASSERT_NO_FATAL_FAILURE(shop.link("ALL"));
    std::string module = shop.read("ALL.HLM");
    EXPECT_EQ(u32(module, 90), names.size()) << "import entries";

    Result loaded = shop.load("ALL.HLM");
    EXPECT_EQ(loaded.err, "");
    EXPECT_EQ(loaded.status, 0) << loaded.out;
}

}  // namespace

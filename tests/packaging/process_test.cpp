// dos/process.h: finding the kit beside the running program in an installed
// and a build-tree layout, and running programs without a shell.
#include "dos/process.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/packaging/helpers.h"

namespace fs = std::filesystem;

namespace {

// Runs the probe copied to <root>/bin and returns its three lines.
std::vector<std::string> probeIn(const fs::path& root) {
    fs::create_directories(root / "bin");
    fs::copy_file(KIT_DIRS_PROBE, root / "bin/probe", fs::copy_options::overwrite_existing);
    packaging_test::Outcome run = packaging_test::shell((root / "bin/probe").string());
    EXPECT_EQ(run.status, 0) << run.output;
    std::vector<std::string> lines;
    std::istringstream text(run.output);
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    lines.resize(3);
    return lines;
}

}  // namespace

TEST(KitDirectories, FoundBesideTheProgram) {
    packaging_test::TempDir temp;
    const fs::path root = temp.path();

    struct Case {
        const char* name;
        std::vector<const char*> directories;  // made under the layout's root
        std::string runtime;                   // expected, relative to the root ("" = none)
        std::string include;
    };
    const Case cases[] = {
        {"installed", {"share/hlmkit", "include/hlmkit"}, "share/hlmkit", "include/hlmkit"},
        {"build", {"runtime", "include"}, "runtime", "include"},
        // An installed kit wins over build-tree names in the same prefix.
        {"both", {"share/hlmkit", "runtime", "include/hlmkit", "include"}, "share/hlmkit", "include/hlmkit"},
        // A prefix with a plain include directory but no kit headers in it.
        {"bare", {"share", "include/other"}, "", "include"},
        {"nothing", {}, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::path layout = root / c.name;
        for (const char* directory : c.directories) fs::create_directories(layout / directory);
        std::vector<std::string> lines = probeIn(layout);
        EXPECT_EQ(lines[0], (layout / "bin").string());
        EXPECT_EQ(lines[1], c.runtime.empty() ? "" : (layout / c.runtime).string());
        EXPECT_EQ(lines[2], c.include.empty() ? "" : (layout / c.include).string());
    }

    // Through a symbolic link the program's real place counts.
    fs::create_directories(root / "elsewhere");
    fs::create_symlink(root / "installed/bin/probe", root / "elsewhere/probe");
    packaging_test::Outcome run = packaging_test::shell((root / "elsewhere/probe").string());
    EXPECT_EQ(run.output, (root / "installed/bin").string() + "\n" + (root / "installed/share/hlmkit").string() + "\n" +
                              (root / "installed/include/hlmkit").string() + "\n");
}

TEST(RunProgram, StatusOfTheProgram) {
    EXPECT_EQ(dos::runProgram({"true"}), 0);
    EXPECT_EQ(dos::runProgram({"sh", "-c", "exit 3"}), 3);
    EXPECT_EQ(dos::runProgram({"sh", "-c", "kill -9 $$"}), 128 + 9);
    EXPECT_EQ(dos::runProgram({"no-such-program-anywhere"}), 127);
    EXPECT_EQ(dos::runProgram({"/etc/passwd"}), 127);  // not executable
    EXPECT_EQ(dos::runProgram({}), 127);
}

TEST(RunProgram, WordsReachTheProgramUnchanged) {
    packaging_test::TempDir temp;
    fs::path out = temp.path() / "words";
    // No shell between: spaces, quotes, $ and globbing characters arrive as given.
    const std::vector<std::string> words = {"a b", "'q'", "$HOME", "*", ""};
    std::vector<std::string> argv = {"sh", "-c", "for w in \"$@\"; do printf '[%s]' \"$w\"; done > \"$0\"",
                                     out.string()};
    argv.insert(argv.end(), words.begin(), words.end());
    ASSERT_EQ(dos::runProgram(argv), 0);
    std::ifstream in(out);
    std::stringstream got;
    got << in.rdbuf();
    EXPECT_EQ(got.str(), "[a b]['q'][$HOME][*][]");
}

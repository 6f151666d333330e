// The packaging tests' helpers of helpers.h.
#include "tests/packaging/helpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace packaging_test {

// Runs shell commands with both output streams merged, and uses that to install a build and move
// it to its final place. filesBelow then gives a sorted list that can be compared whatever order
// the file system returns.
Outcome shell(const std::string& command) {
    testsupport::RunOptions options;
    options.errorsIntoOutput = true;
    testsupport::RunResult run = testsupport::runShell(command, options);
    return Outcome{run.status, run.out};
}

std::filesystem::path installKit(const std::filesystem::path& buildDir, const std::filesystem::path& root) {
    Outcome run = shell("cmake --install " + buildDir.string() + " --prefix " + (root / "stage").string());
    EXPECT_EQ(run.status, 0) << run.output;
    std::filesystem::rename(root / "stage", root / "kit");
    return root / "kit";
}

std::vector<std::string> filesBelow(const std::filesystem::path& root) {
    std::vector<std::string> names;
    for (auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        // is_directory follows links, so the second test keeps a link to a directory from being
        // skipped.
        if (entry.is_directory() && !entry.is_symlink()) continue;
        names.push_back(std::filesystem::relative(entry.path(), root).string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace packaging_test

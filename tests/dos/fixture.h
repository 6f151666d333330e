// A scratch directory per test, mapped as drive C: (HLM_DRIVE_C), with the
// current directory restored and the tree removed afterwards. Host files are
// set up and inspected with std::filesystem.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/scratch.h"

namespace fs = std::filesystem;

class DosTest : public ::testing::Test {
protected:
    void SetUp() override {
        scratch.emplace(testsupport::ScratchDir::Aside);
        base = scratch->path().string();
        drive = base + "/c";
        fs::create_directory(drive);
        savedCwd = fs::current_path();
        ::setenv("HLM_DRIVE_C", drive.c_str(), 1);
        for (const char* name : {"HLM_DRIVE_D", "HLM_DRIVE_Q", "HLM_DRIVE_A"}) ::unsetenv(name);
    }
    void TearDown() override {
        fs::current_path(savedCwd);
        ::unsetenv("HLM_DRIVE_C");
        ::unsetenv("HLM_DRIVE_D");
        scratch.reset();
    }

    static void writeHost(const std::string& path, const std::string& bytes) { testsupport::writeFile(path, bytes); }
    static std::string readHost(const std::string& path) { return testsupport::readFile(path); }
    static void makeReadOnly(const std::string& path) {
        fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    }
    // Names in a host directory, sorted, one string "a|b|c".
    static std::string hostListing(const std::string& directory) {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(directory)) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        std::string joined;
        for (const auto& name : names) joined += (joined.empty() ? "" : "|") + name;
        return joined;
    }

    std::optional<testsupport::ScratchDir> scratch;
    std::string base;   // holds the drive directory and things "outside" it
    std::string drive;  // mapped as C:
    fs::path savedCwd;
};

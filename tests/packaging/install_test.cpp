// The installed kit: `cmake --install` into a temporary prefix gives exactly
// the kit's files (stripped programs, nothing that shadows a system command,
// a man page per program), the .deb holds the same files and works
// unpacked anywhere, and projects outside the source tree build, run and
// rebuild against an installed prefix with the CMake package and with GNU make.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <filesystem>
#include <set>
#include <sstream>

#include "tests/packaging/helpers.h"

namespace fs = std::filesystem;
using packaging_test::filesBelow;
using packaging_test::installKit;
using packaging_test::Outcome;
using packaging_test::readFile;
using packaging_test::shell;
using packaging_test::TempDir;
using Names = std::vector<std::string>;

namespace {

const Names programs = {"gmf386",  "hlmcc",  "hlmdump",   "hlmlinkp", "hlmlinkr",
                        "hlmpack", "hlmrun", "hlmunpack", "omfconv"};

// Every path an install must give, relative to the prefix. The headers are
// whatever the build generated into its include directory.
Names expectedInstall() {
    Names names;
    for (const std::string& program : programs) {
        names.push_back("bin/" + program);
        names.push_back("share/man/man1/" + program + ".1");
    }
    names.push_back("share/man/man1/hlmkit-install.1");
    names.push_back("libexec/hlmkit/install");
    for (const char* file : {"HlmKitConfig.cmake", "HlmKitConfigVersion.cmake", "HlmKitLink.cmake",
                             "HlmKitModule.cmake", "HlmKitRunTest.cmake"})
        names.push_back(std::string("lib/cmake/HlmKit/") + file);
    for (const char* file : {"PRELUDE.OBJ", "HLMRT.OBJ", "BERKNET.IMP", "CORELIB.IMP", "DIRSVC.IMP", "NUMERIX.IMP",
                             "SCRKIT.IMP", "SERIO.IMP", "TRANZ.IMP"})
        names.push_back(std::string("share/hlmkit/") + file);
    for (const std::string& header : filesBelow(KIT_BUILD_INCLUDE_DIR))
        if (header.size() > 2 && header.compare(header.size() - 2, 2, ".h") == 0)
            names.push_back("include/hlmkit/" + header);
    std::sort(names.begin(), names.end());
    return names;
}

// The directories that hold `files` (relative paths), each with a trailing
// '/': what an install of exactly these files creates, and no more.
Names directoriesHolding(const Names& files) {
    std::set<std::string> directories;
    for (const std::string& file : files)
        for (fs::path parent = fs::path(file).parent_path(); !parent.empty(); parent = parent.parent_path())
            directories.insert(parent.string() + "/");
    return Names(directories.begin(), directories.end());
}

Names directoriesBelow(const fs::path& root) {
    Names directories;
    for (auto& entry : fs::recursive_directory_iterator(root))
        if (entry.is_directory() && !entry.is_symlink())
            directories.push_back(fs::relative(entry.path(), root).string() + "/");
    std::sort(directories.begin(), directories.end());
    return directories;
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) result.push_back(line);
    return result;
}

bool have(const char* program) { return shell(std::string("command -v ") + program + " >/dev/null").status == 0; }

}  // namespace

TEST(Install, ExactlyTheKitsFiles) {
    TempDir temp;
    fs::path kit = installKit(BUILD_DIR, temp.path());
    EXPECT_EQ(filesBelow(kit), expectedInstall());
    // No stray directories either, empty ones included.
    EXPECT_EQ(directoriesBelow(kit), directoriesHolding(expectedInstall()));

    for (const std::string& program : programs) {
        SCOPED_TRACE(program);
        fs::path file = kit / "bin" / program;
        EXPECT_NE(fs::status(file).permissions() & fs::perms::owner_exec, fs::perms::none);
        // Stripped: no symbol table left.
        Outcome sections = shell("readelf -S " + file.string());
        EXPECT_EQ(sections.status, 0) << sections.output;
        EXPECT_EQ(sections.output.find(".symtab"), std::string::npos);
        // Nothing in bin/ hides a system command of the same name.
        for (const char* system : {"/usr/local/bin", "/usr/bin", "/bin", "/usr/sbin", "/sbin"})
            EXPECT_FALSE(fs::exists(fs::path(system) / program)) << system;
    }
    EXPECT_EQ(shell((kit / "bin/hlmlinkr").string() + " --help").status, 0);
}

TEST(Install, ManPagePerProgram) {
    if (!have("groff")) GTEST_SKIP() << "groff is not installed";
    TempDir temp;
    fs::path kit = installKit(BUILD_DIR, temp.path());
    Names pages = {"hlmkit-install.1"};
    for (const std::string& program : programs) pages.push_back(program + ".1");
    for (const std::string& page : pages) {
        SCOPED_TRACE(page);
        fs::path file = kit / "share/man/man1" / page;
        std::string source = readFile(file);
        EXPECT_FALSE(std::regex_search(source, std::regex("@[A-Z_]+@"))) << "a placeholder is left";
        for (const char* section : {"NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "EXIT STATUS", "ENVIRONMENT"}) {
            bool found = source.find(std::string(".SH ") + section + "\n") != std::string::npos ||
                         source.find(std::string(".SH \"") + section + "\"\n") != std::string::npos;
            EXPECT_TRUE(found) << section;
        }
        // Renders without a single groff warning.
        Outcome render = shell("groff -man -Tutf8 -ww -z " + file.string());
        EXPECT_EQ(render.status, 0);
        EXPECT_EQ(render.output, "");
    }
}

TEST(Package, DebHoldsTheInstallAndWorksUnpacked) {
    if (!have("dpkg-deb")) GTEST_SKIP() << "dpkg-deb is not installed";
    TempDir temp;
    Outcome pack =
        shell(std::string("cpack -G DEB --config ") + BUILD_DIR + "/CPackConfig.cmake -B " + temp.path().string());
    ASSERT_EQ(pack.status, 0) << pack.output;
    fs::path deb;
    for (auto& entry : fs::directory_iterator(temp.path()))
        if (entry.path().extension() == ".deb") deb = entry.path();
    ASSERT_FALSE(deb.empty()) << pack.output;

    Outcome control = shell("dpkg-deb -f " + deb.string() + " Package Version Depends Recommends Maintainer");
    ASSERT_EQ(control.status, 0) << control.output;
    Names fields = lines(control.output);
    ASSERT_GE(fields.size(), 5u) << control.output;
    EXPECT_EQ(fields[0], "Package: hlmkit");
    EXPECT_EQ(fields[1].rfind("Version: ", 0), 0u);
    EXPECT_NE(fields[2].find("gcc-multilib"), std::string::npos) << fields[2];
    EXPECT_NE(fields[3].find("nasm"), std::string::npos) << fields[3];
    EXPECT_NE(fields[4].find("@"), std::string::npos) << fields[4];

    // The same files as an install, under /usr.
    Outcome listing = shell("dpkg-deb -c " + deb.string() + " | awk '$1 !~ /^d/ {print $6}' | sort");
    ASSERT_EQ(listing.status, 0) << listing.output;
    Names expected;
    for (const std::string& name : expectedInstall()) expected.push_back("./usr/" + name);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(lines(listing.output), expected);
    Outcome directories = shell("dpkg-deb -c " + deb.string() + " | awk '$1 ~ /^d/ {print $6}' | sort");
    ASSERT_EQ(directories.status, 0) << directories.output;
    Names expectedDirectories = {"./usr/"};
    for (const std::string& name : directoriesHolding(expectedInstall()))
        expectedDirectories.push_back("./usr/" + name);
    std::sort(expectedDirectories.begin(), expectedDirectories.end());
    EXPECT_EQ(lines(directories.output), expectedDirectories);

    // Unpacked into a directory of its own, the kit finds its runtime and
    // headers there: the CALC example builds with its make file and runs.
    fs::path root = temp.path() / "root";
    ASSERT_EQ(shell("dpkg-deb -x " + deb.string() + " " + root.string()).status, 0);
    Outcome help = shell((root / "usr/bin/hlmlinkr").string() + " --help");
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.output.find("Usage: hlmlinkr DEFFILE"), std::string::npos) << help.output;
    fs::copy(fs::path(SOURCE_DIR) / "examples/calc", temp.path() / "calc");
    Outcome make =
        shell("PATH=" + (root / "usr/bin").string() + ":$PATH make -C " + (temp.path() / "calc").string() + " run");
    EXPECT_EQ(make.status, 0) << make.output;
    EXPECT_NE(make.output.find("6 * 7 = 42"), std::string::npos) << make.output;
}

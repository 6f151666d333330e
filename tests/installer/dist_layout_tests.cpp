// The distribution layout's placing rules, run on a small fixture: the
// make_dist script with a build's include and runtime folders of its own,
// checked by the exact list of files on the five disks.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "in_process.h"

namespace installertest {
namespace {

namespace fs = std::filesystem;

// Runs the make_dist script through CMake on a small made-up tree and compares the resulting files
// with an exact set. The tree is written under a temporary drive, runMakeDist passes its folders
// to the script, and filesUnder lists what arrived as paths relative to the distribution. Labels
// and examples are filtered out before the comparison, so the expected sets hold only headers and
// runtime pieces. The exact match also catches files that should have stayed behind.
std::set<std::string> filesUnder(const fs::path& root) {
    std::set<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        // is_regular_file follows links, so a link to a file needs its own test to be left out.
        if (entry.is_regular_file() && !entry.is_symlink()) files.insert(fs::relative(entry.path(), root).string());
    }
    return files;
}

int runMakeDist(const fs::path& dist, const fs::path& source, const std::string& runtime, const std::string& include) {
    // CMake needs the -D settings before -P, or the script runs without them. The two program
    // lists are empty because no programs are wanted here.
    return testsupport::runProgram(CMAKE_COMMAND, {"-DDIST_DIR=" + dist.string(), "-DSOURCE_DIR=" + source.string(),
                                                   "-DRUNTIME_DIR=" + runtime, "-DINCLUDE_DIR=" + include,
                                                   "-DDISK1_PROGRAMS=", "-DDISK2_PROGRAMS=", "-P", MAKE_DIST_SCRIPT})
        .status;
}

// Everything but the headers and the runtime pieces: the labels and the examples.
bool isFixedPart(const std::string& file) {
    return file.find(".volume-label") != std::string::npos || file.rfind("disk5/", 0) == 0;
}

TEST(DistLayout, HeadersGoWhereTheirIncludeNamesLeadAndRuntimeObjectsToDisk3) {
    TempDrive work('Q');
    work.write("build/include/stdio.h", "/* stdio */\n");
    work.write("build/include/berknet.h", "/* sockets */\n");
    work.write("build/include/sys/types.h", "/* types */\n");
    work.write("build/include/Net/route.h", "/* route */\n");
    // The halvern folder is dropped, so this becomes ORVH40/corelib.h, while sys and Net keep a
    // folder of their own in upper case.
    work.write("build/include/halvern/corelib.h", "/* corelib */\n");
    work.write("build/include/notes.txt", "not a header\n");
    work.write("build/runtime/PRELUDE.OBJ", "prelude");
    work.write("build/runtime/HLMRT.OBJ", "helpers");
    work.write("build/runtime/CORELIB.IMP", "imports");
    // This file and the next lie beside the wanted runtime pieces and must not reach disk 3.
    work.write("build/runtime/hostlib_bindings.c", "not for the diskettes");
    work.write("build/runtime/PRELUDE.NASM.OBJ", "an intermediate");
    work.write("src/include/OLD.H", "/* the source tree's header */\n");
    fs::create_directories(work.path() / "src/examples");

    struct Case {
        const char* name;
        std::string runtime, include;
        std::set<std::string> files;
    } cases[] = {
        {"the build's headers and runtime",
         (work.path() / "build/runtime").string(),
         (work.path() / "build/include").string(),
         {"disk1/ORVH40/stdio.h", "disk1/ORVH40/berknet.h", "disk1/ORVH40/SYS/types.h", "disk1/ORVH40/NET/route.h",
          "disk1/ORVH40/corelib.h", "disk3/ORVI40/PRELUDE.OBJ", "disk3/ORVI40/HLMRT.OBJ", "disk3/ORVI40/CORELIB.IMP"}},
        {"no build include folder: the source tree's headers, no runtime", "", "", {"disk1/ORVH40/OLD.H"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both cases use the same directory, so the second also shows that files from the first
        // run are gone.
        fs::path dist = work.path() / "dist";
        ASSERT_EQ(runMakeDist(dist, work.path() / "src", c.runtime, c.include), 0);
        std::set<std::string> files;
        for (const std::string& file : filesUnder(dist))
            if (!isFixedPart(file)) files.insert(file);
        EXPECT_EQ(files, c.files);
        if (c.files.count("disk1/ORVH40/NET/route.h")) {
            EXPECT_EQ(work.read("dist/disk1/ORVH40/NET/route.h"), "/* route */\n");
            EXPECT_EQ(work.read("dist/disk3/ORVI40/HLMRT.OBJ"), "helpers");
        }
    }

    // Two headers that would land on one name are an error, not a lost file.
    work.write("build/include/halvern/stdio.h", "/* another stdio */\n");
    EXPECT_NE(runMakeDist(work.path() / "dist", work.path() / "src", "", (work.path() / "build/include").string()), 0);
}

}  // namespace
}  // namespace installertest

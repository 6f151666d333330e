// Copying in-process: the copy plan's shape, the label check and its
// repeated request, one entry's copy with skip and replace, copyFile through
// its buffer with the source's date, and its failures.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <filesystem>
#include <map>
#include <set>

#include "in_process.h"

namespace installertest {
namespace {

namespace fs = std::filesystem;

// Exercises the installer's copying against temporary directories that stand in for DOS drives. A
// test fills a TempDrive, calls the installer with a ScriptedDisplay that supplies the key
// presses, and then compares the files on disk and the screens saved at each wait for a key.
// Failures end the run through a ProgramExit, which exitOf catches so that its status can be
// checked. The tests go from the plan's table through the label check and single files to whole
// directories.
std::string patternBytes(std::size_t size) {
    std::string bytes(size, '\0');
    // 7 * i alone repeats every 256 bytes; adding i / 251 breaks that. Byte 0 is 0, but byte 256
    // is 1792 + 1, which is 1 after masking, so a repeated or swapped buffer shows up in the
    // comparison.
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    return bytes;
}

TEST(CopyPlan, SeventyOneEntriesInTheReleaseStructure) {
    const auto& plan = installer::copyPlan();
    ASSERT_EQ(plan.size(), 71u);
    std::map<std::pair<int, int>, int> perDisk;
    for (const auto& entry : plan) ++perDisk[{static_cast<int>(entry.component), entry.disk}];
    using installer::Component;
    // The five counts add up to 71, the size of the plan, so no entry can belong to another pair
    // of component and disk.
    EXPECT_EQ((perDisk[{int(Component::Tools), 1}]), 6);
    EXPECT_EQ((perDisk[{int(Component::Tools), 2}]), 5);
    EXPECT_EQ((perDisk[{int(Component::Tools), 3}]), 2);
    EXPECT_EQ((perDisk[{int(Component::Messaging), 4}]), 1);
    EXPECT_EQ((perDisk[{int(Component::Examples), 5}]), 57);
    EXPECT_EQ(std::string(plan[0].subdirectory) + plan[0].pattern, "README.*");

    // Every directory comes after its parent; example directories are named
    // under ORVX40, one of them twice; HELLO, which the batch file builds, is one.
    std::set<std::string> seen{""};
    // The empty string is the destination itself, which counts as already there and is the parent
    // of top-level directories.
    std::map<std::string, int> examples;
    for (const auto& entry : plan) {
        std::string subdirectory = entry.subdirectory;
        if (!subdirectory.empty()) {
            ASSERT_EQ(subdirectory.back(), '\\');
            std::string inner = subdirectory.substr(0, subdirectory.size() - 1);
            std::size_t cut = inner.rfind('\\');
            std::string parent = cut == std::string::npos ? "" : inner.substr(0, cut + 1);
            EXPECT_TRUE(seen.count(parent)) << subdirectory;
        }
        // Only the entries for the top directory from Tools disk 1 may name particular files; the
        // others must take the whole directory.
        if (entry.component != Component::Tools || entry.disk != 1 || !subdirectory.empty()) {
            EXPECT_STREQ(entry.pattern, "*.*");
        }
        seen.insert(subdirectory);
        if (entry.component == Component::Examples && subdirectory != "ORVX40\\") {
            EXPECT_EQ(subdirectory.rfind("ORVX40\\", 0), 0u);
            ++examples[subdirectory];
        }
    }
    EXPECT_EQ(examples.size(), 55u);
    int twice = 0;
    for (const auto& [name, count] : examples) twice += count == 2;
    EXPECT_EQ(twice, 1);
    // Looked up after the size check, because operator[] would add a missing name and change the
    // size.
    EXPECT_EQ(examples["ORVX40\\HELLO\\"], 1);
    EXPECT_STREQ(installer::distributionDisks[2].label, "HVCHLMS_3");
    EXPECT_STREQ(installer::distributionDisks[4].name, "HLM Tools Disk 5");
}

TEST(DiskLabel, ExpectedTextIsTheEightDotThreeForm) {
    EXPECT_EQ(installer::expectedLabelText("HVCHLMS_1"), "HVCHLMS_.1");
    EXPECT_EQ(installer::expectedLabelText("KIT"), "KIT");
    EXPECT_EQ(installer::expectedLabelText("ABCDEFGH"), "ABCDEFGH");
    // Eight characters go before the dot and at most three after it, so the final L is dropped. A
    // label of eight or fewer gets no dot.
    EXPECT_EQ(installer::expectedLabelText("ABCDEFGHIJKL"), "ABCDEFGH.IJK");
}

TEST(DiskLabel, RequestRepeatsUntilTheRightDisketteIsIn) {
    TempDrive disks('X');
    disks.write("one/.volume-label", "HVCHLMS_1\n");
    disks.write("two/.volume-label", "hvchlms_2\n");  // compared ignoring case
    fs::create_directories(disks.path() / "empty");
    fs::path drive = disks.path() / "drive";
    // The drive is a link, so pointing it at another directory changes the diskette while the
    // drive's path stays the same.
    fs::create_directory_symlink(disks.path() / "one", drive);
    setenv("HLM_DRIVE_A", drive.c_str(), 1);

    // Wrong diskette, Enter; no label at all, a stray key, Enter; then the right one.
    ScriptedDisplay scripted("\rq\r\r");
    // Keys count from 0 and the swap happens before the key is delivered. Key 0 is Enter with the
    // wrong label still in, keys 1 and 2 meet the directory without a label, and key 3 is Enter
    // with the right one.
    scripted.beforeKey = [&](std::size_t key) {
        if (key == 1) {
            fs::remove(drive);
            fs::create_directory_symlink(disks.path() / "empty", drive);
        } else if (key == 3) {
            fs::remove(drive);
            fs::create_directory_symlink(disks.path() / "two", drive);
        }
    };
    installer::checkDiskLabel(scripted.display, 'A', "HVCHLMS_2", "HLM Tools Disk 2");
    // All four keys are used up: q alone does not start a new check, and the last Enter ends the
    // loop.
    EXPECT_EQ(scripted.nextKey, 4u);
    ASSERT_EQ(scripted.atKeyWaits.size(), 4u);
    const dos::TextScreen& request = scripted.atKeyWaits[0];
    EXPECT_NE(rowOf(request, 16).find("\xB3       Insert HLM Tools Disk 2 in drive A:       \xB3"), std::string::npos)
        << rowOf(request, 16);
    EXPECT_NE(rowOf(request, 17).find("Labelled as HVCHLMS_2"), std::string::npos);
    EXPECT_NE(rowOf(request, 18).find("Press <ENTER> when ready"), std::string::npos);
    EXPECT_EQ(dos::cellAt(request, 16, 40).attribute, installer::DiskRequestAttribute);
    EXPECT_FALSE(screenShows(scripted.screen, "Insert"));  // erased when the check passed
    unsetenv("HLM_DRIVE_A");
}

TEST(CopyFile, WholeBuffersAndTheirRemainderKeepBytesAndDate) {
    TempDrive drive('C');
    // The sizes cover no data, less than a buffer, exactly one buffer with no remainder, one byte
    // over, and two buffers with a remainder of 17.
    for (std::size_t size : {std::size_t{0}, std::size_t{1}, installer::CopyBufferSize, installer::CopyBufferSize + 1,
                             2 * installer::CopyBufferSize + 17}) {
        std::string bytes = patternBytes(size);
        drive.write("SRC/DATA.BIN", bytes);
        // A date 400 days back cannot be mistaken for the time of the copy. It is set after the
        // write, which would otherwise replace it.
        auto stamp = fs::file_time_type::clock::now() - std::chrono::hours(24 * 400);
        fs::last_write_time(drive.path() / "SRC/DATA.BIN", stamp);
        fs::create_directories(drive.path() / "DST");
        ScriptedDisplay scripted;
        installer::copyFile(scripted.display, "C:/SRC\\DATA.BIN", "C:\\DST\\DATA.BIN");
        EXPECT_EQ(drive.read("DST/DATA.BIN"), bytes) << size;
        auto copied = fs::last_write_time(drive.path() / "DST/DATA.BIN");
        // DOS file times count in steps of two seconds, so an exact match is not required.
        EXPECT_LE(std::chrono::abs(copied - stamp), std::chrono::seconds(2)) << size;
    }
}

TEST(CopyFile, FailuresShowTheirErrorBox) {
    TempDrive drive('C');
    drive.write("SRC/A.TXT", "new");
    drive.write("DST/A.TXT", "old");
    fs::permissions(drive.path() / "DST/A.TXT",
                    fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    // In turn: a destination that is read-only, a source that does not exist, and a destination
    // whose directory does not exist. The message names the path that failed, spelled as it was
    // passed in.
    struct Case {
        std::string source, destination, message;
    } cases[] = {
        {"C:/SRC\\A.TXT", "C:\\DST\\A.TXT", "Error 13 opening C:\\DST\\A.TXT"},
        {"C:/SRC\\NONE.TXT", "C:\\DST\\B.TXT", "Error 2 opening C:/SRC\\NONE.TXT"},
        {"C:/SRC\\A.TXT", "C:\\NODIR\\A.TXT", "Error 2 opening C:\\NODIR\\A.TXT"},
    };
    for (const Case& c : cases) {
        // Escape answers the error box, the only wait for a key expected here.
        ScriptedDisplay scripted("\x1b");
        dos::ProgramExit exit = exitOf([&] { installer::copyFile(scripted.display, c.source, c.destination); });
        EXPECT_EQ(exit.status, 1) << c.message;
        ASSERT_EQ(scripted.atKeyWaits.size(), 1u);
        EXPECT_NE(rowOf(scripted.atKeyWaits[0], 11).find(c.message), std::string::npos)
            << rowOf(scripted.atKeyWaits[0], 11);
    }
    EXPECT_EQ(drive.read("DST/A.TXT"), "old");
    // The missing source must be noticed without leaving an empty destination file behind.
    EXPECT_FALSE(fs::exists(drive.path() / "DST/B.TXT"));
}

// A write that fails (here at the file size limit, which the DOS layer turns
// into a failed write) stops the run with its error box; the earlier file
// under the output's name stays whole and no temporary is left beside it.
TEST(CopyFile, FailedWriteKeepsTheEarlierFileAndLeavesNoTemporary) {
    TempDrive drive('C');
    drive.write("SRC/BIG.BIN", patternBytes(3 * installer::CopyBufferSize));
    drive.write("DST/BIG.BIN", "earlier");
    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    struct rlimit limited = saved;
    // The first buffer fits under the limit and the second crosses it after 100 bytes, so the
    // failure comes in the middle of the copy. Only the soft limit is lowered, which lets the
    // process raise it again.
    limited.rlim_cur = installer::CopyBufferSize + 100;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    ScriptedDisplay scripted("\x1b");
    dos::ProgramExit exit =
        exitOf([&] { installer::copyFile(scripted.display, "C:\\SRC\\BIG.BIN", "C:\\DST\\BIG.BIN"); });
    // The limit holds for the whole process, so it is put back before any check can leave the test
    // early.
    setrlimit(RLIMIT_FSIZE, &saved);
    EXPECT_EQ(exit.status, 1);
    ASSERT_EQ(scripted.atKeyWaits.size(), 1u);
    EXPECT_TRUE(screenShows(scripted.atKeyWaits[0], "Error 28 writing C:\\DST\\BIG.BIN"));
    EXPECT_EQ(drive.read("DST/BIG.BIN"), "earlier");
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(drive.path() / "DST")) left.push_back(entry.path().filename());
    EXPECT_EQ(left, std::vector<std::string>{"BIG.BIN"});
}

// One copy-plan entry from a network directory: existing files are skipped
// (shown for half a second) unless overwrite is on; read-only ones are not
// "existing" and stop the run.
TEST(CopyDirectory, SkipsExistingFilesUnlessOverwriting) {
    TempDrive net('N');
    TempDrive dest('C');
    net.write("KIT/5/ORVX40/HELLO/HELLO.C", "new hello");
    net.write("KIT/5/ORVX40/HELLO/HELLO.DEF", "new def");
    // The pattern *.* takes this name too, while the subdirectory made on the next line must not
    // be copied.
    net.write("KIT/5/ORVX40/HELLO/.HIDDEN", "hidden too");
    fs::create_directories(net.path() / "KIT/5/ORVX40/HELLO/SUBDIR");
    dest.write("KIT/ORVX40/HELLO/HELLO.C", "old hello");

    installer::InstallSettings settings;
    settings.sourcePath = "N:\\KIT\\";
    settings.destPath = "C:\\KIT\\";
    installer::CopyPlanEntry entry{installer::Component::Examples, 5, "ORVX40\\HELLO\\", "*.*"};
    ScriptedDisplay first;
    std::vector<std::string> shown;
    // Row 16 is read during the pause, while the message is on the screen. 50 hundredths are the
    // half second.
    first.display.pause = [&](int hundredths) {
        EXPECT_EQ(hundredths, 50);
        shown.push_back(rowOf(first.screen, 16));
    };
    fs::create_directories(dest.path() / "KIT/ORVX40");
    installer::copyDirectory(first.display, settings, entry);
    EXPECT_EQ(dest.read("KIT/ORVX40/HELLO/HELLO.C"), "old hello");
    EXPECT_EQ(dest.read("KIT/ORVX40/HELLO/HELLO.DEF"), "new def");
    EXPECT_EQ(dest.read("KIT/ORVX40/HELLO/.HIDDEN"), "hidden too");
    EXPECT_FALSE(fs::exists(dest.path() / "KIT/ORVX40/HELLO/SUBDIR"));
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_NE(shown[0].find("\xB3 File C:\\KIT\\ORVX40\\HELLO\\HELLO.C already exists \xB3"), std::string::npos)
        << shown[0];

    settings.overwrite = 1;
    ScriptedDisplay second;
    installer::copyDirectory(second.display, settings, entry);
    EXPECT_EQ(second.pauses, 0);
    EXPECT_EQ(dest.read("KIT/ORVX40/HELLO/HELLO.C"), "new hello");

    // HELLO.DEF is there from the first call and is now read-only. With overwrite off it must
    // still end in an error, not in the skip message that HELLO.C gets.
    settings.overwrite = 0;
    fs::permissions(dest.path() / "KIT/ORVX40/HELLO/HELLO.DEF",
                    fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    ScriptedDisplay third("\x1b");
    dos::ProgramExit exit = exitOf([&] { installer::copyDirectory(third.display, settings, entry); });
    EXPECT_EQ(exit.status, 1);
    EXPECT_TRUE(screenShows(third.atKeyWaits.back(), "Error 13 opening C:\\KIT\\ORVX40\\HELLO\\HELLO.DEF"));
}

TEST(CopyDirectory, AMissingNetworkDiskDirectoryIsAnErrorNotAnEmptyDisk) {
    TempDrive net('N');
    TempDrive dest('C');
    // Disk 1 exists and disk 3 does not, so in the second case the drive and KIT are found and
    // only the disk's own directory is missing.
    fs::create_directories(net.path() / "KIT/1");
    struct Case {
        std::string sourcePath, message;
    } cases[] = {
        {"Q:\\NOWHERE\\", "Error 19 on access of Q:\\NOWHERE\\3"},  // drive Q is not mapped
        {"N:\\KIT\\", "Error 2 on access of N:\\KIT\\3"},
    };
    for (const Case& c : cases) {
        installer::InstallSettings settings;
        settings.sourcePath = c.sourcePath;
        settings.destPath = "C:\\";
        ScriptedDisplay scripted("\x1b");
        installer::CopyPlanEntry entry{installer::Component::Tools, 3, "ORVI40\\", "*.*"};
        dos::ProgramExit exit = exitOf([&] { installer::copyDirectory(scripted.display, settings, entry); });
        EXPECT_EQ(exit.status, 1);
        ASSERT_FALSE(scripted.atKeyWaits.empty());
        EXPECT_TRUE(screenShows(scripted.atKeyWaits.back(), c.message)) << rowOf(scripted.atKeyWaits.back(), 11);
    }
}

}  // namespace
}  // namespace installertest

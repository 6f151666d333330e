// The run in-process: the background, the confirmation dialog and its loop,
// the answers' effect, and the two build files with their conditions.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "expected_files.h"
#include "in_process.h"

namespace installertest {
namespace {

namespace fs = std::filesystem;

// Keeps the process's current directory, which the build files change.
struct KeepCurrentDirectory {
    fs::path saved = fs::current_path();
    ~KeepCurrentDirectory() { fs::current_path(saved); }
};

TEST(Screen, BackgroundTitleAndHint) {
    ScriptedDisplay scripted;
    installer::drawBackground(scripted.display);
    const dos::TextScreen& screen = scripted.screen;
    EXPECT_EQ(rowOf(screen, 1),
              "\xB3           Orvane HLM SDK for Halvern v4.0\xE1 Beta3 - Install Utility           \xB3");
    EXPECT_EQ(dos::cellAt(screen, 1, 40).attribute, 0x31);
    EXPECT_EQ(dos::cellAt(screen, 0, 0).character, 0xDA);
    EXPECT_EQ(rowOf(screen, 12), std::string(80, '\xB0'));
    EXPECT_EQ(dos::cellAt(screen, 12, 7).attribute, 0x13);
    EXPECT_EQ(rowOf(screen, 22), std::string(11, '\xB0') +
                                     "\xB3 Press <Ctrl-Break> at any time to abort installation. \xB3" +
                                     std::string(12, '\xB0'));
    EXPECT_EQ(dos::cellAt(screen, 22, 20).attribute, 0x20);
    EXPECT_FALSE(dos::cursorVisible(screen));
    EXPECT_STREQ(installer::versionString, "VeRsIoN=Orvane HLM SDK for Halvern v4.0\xE1 Beta3 - Install Utility");
}

TEST(Dialog, TypingEchoesUpToTheLimitWithBackspaceAndEsc) {
    ScriptedDisplay scripted("abcd\bxyz\r");
    installer::drawBackground(scripted.display);
    EXPECT_EQ(installer::askDrive(scripted.display, "Enter Source Drive (Default A:)"), "abx");
    const dos::TextScreen& typing = scripted.atKeyWaits[6];  // before "y": "abx" shown, the cursor after it
    EXPECT_EQ(rowOf(typing, 6).substr(20, 40), "\xDA\xC4\xC4 Enter Source Drive (Default A:) \xC4\xC4\xC4\xBF");
    EXPECT_EQ(rowOf(typing, 7).substr(20, 6),
              "\xB3"
              "abx  ");
    EXPECT_EQ(typing.cursorRow, 7);
    EXPECT_EQ(typing.cursorColumn, 24);
    EXPECT_EQ(rowOf(scripted.screen, 7), std::string(80, '\xB0'));  // the box is gone

    ScriptedDisplay escaped("C:\\PLACE\x1b");
    EXPECT_EQ(installer::askPath(escaped.display, "Enter Network Source Path"), "");
    EXPECT_EQ(rowOf(escaped.atKeyWaits.back(), 8).substr(1, 8), "C:\\PLACE");
}

TEST(Dialog, ConfirmationLoopsUntilCorrectAndShowsTheChoices) {
    ScriptedDisplay scripted(
        "y\r"
        "y\r"
        "n\r"
        "Y\r"
        "n\r"  // first round, not correct
        "y\r"
        "n\r"
        "y\r"
        "n\r"
        "y\r");  // second round
    installer::InstallSettings settings;
    settings.sourceDrive = 'A';
    settings.destPath = "C:\\VERYLONGDIRECTORYNAME\\SECONDLEVEL\\THIRD\\";
    installer::drawBackground(scripted.display);
    installer::confirmInstallation(scripted.display, settings);
    EXPECT_EQ(settings.tools, 'n');
    EXPECT_EQ(settings.messaging, 'y');
    EXPECT_EQ(settings.examples, 'n');

    const dos::TextScreen& first = scripted.atKeyWaits[0];
    EXPECT_EQ(rowOf(first, 5).substr(13, 54),
              "\xB3 " + std::string(16, ' ') + "Source drive is A:" + std::string(16, ' ') + " \xB3");
    EXPECT_EQ(rowOf(first, 6).substr(15, 50), "Destination is C:\\VERYLONGDIRE ... ONDLEVEL\\THIRD\\");
    EXPECT_EQ(rowOf(first, 7).substr(15, 50), "      Existing files will NOT be overwritten      ");
    EXPECT_EQ(dos::cellAt(first, 6, 20).attribute, 0x20);
    EXPECT_NE(rowOf(first, 12).find("\xB3 Do you want to continue? (y/n)     \xB3"), std::string::npos)
        << rowOf(first, 12);
    EXPECT_EQ(first.cursorRow, 12);

    const dos::TextScreen& correct = scripted.atKeyWaits[8];  // "Is this correct?" in the first round
    EXPECT_NE(rowOf(correct, 19).find("Is this correct? (y/n)  "), std::string::npos);
    EXPECT_EQ(rowOf(correct, 11).substr(25, 31), "\xBA     * HLM Tools             \xBA");
    EXPECT_EQ(rowOf(correct, 12).substr(25, 31), "\xBA" + std::string(29, ' ') + "\xBA");
    EXPECT_EQ(rowOf(correct, 13).substr(25, 31), "\xBA     * HLM Examples          \xBA");
    EXPECT_EQ(dos::cellAt(correct, 11, 31).attribute, 0x5F);

    // Round two starts with the summary still there and the choices box gone.
    const dos::TextScreen& again = scripted.atKeyWaits[10];
    EXPECT_TRUE(screenShows(again, "Do you want to continue?"));
    EXPECT_TRUE(screenShows(again, "Source drive is A:"));
    EXPECT_FALSE(screenShows(again, "You are installing"));
    EXPECT_EQ(rowOf(scripted.screen, 11), std::string(80, '\xB0'));
}

TEST(Dialog, NoAtTheFirstQuestionAndEndOfInputEndTheRun) {
    struct Case {
        std::string keys;
        int status;
    } cases[] = {{"n\r", 1}, {"\r", 1}, {"y", 4}};
    for (const Case& c : cases) {
        ScriptedDisplay scripted(c.keys);
        installer::InstallSettings settings;
        settings.sourceDrive = 'A';
        settings.destPath = "C:\\WATCOM\\";
        dos::ProgramExit exit = exitOf([&] { installer::confirmInstallation(scripted.display, settings); });
        EXPECT_EQ(exit.status, c.status) << c.keys;
        EXPECT_EQ(exit.text, "Installation Aborted!");
    }
}

// The whole run with no component chosen: nothing is copied, and MAKEINIT
// is still written because the destination already has BIN40.
TEST(Run, NoComponentCopiesNothingButTheBuildFilesAreConsidered) {
    KeepCurrentDirectory keep;
    TempDrive disk('A');
    TempDrive drive('C');
    disk.write(".volume-label", "HVCHLMS_1\n");
    disk.write("README.TXT", "read me");
    fs::create_directories(drive.path() / "KIT/BIN40");
    ScriptedDisplay scripted(
        "y\r"
        "n\r"
        "n\r"
        "n\r"
        "y\r");
    installer::InstallSettings settings;
    ASSERT_TRUE(installer::parseCommandLine({"a", "c:/kit/"}, settings));
    dos::ProgramExit exit = exitOf([&] { installer::runInstaller(scripted.display, settings); });
    EXPECT_EQ(exit.status, 0);
    EXPECT_EQ(exit.text, "Installation Complete!");
    EXPECT_EQ(settings.destPath, "C:\\KIT\\");
    EXPECT_FALSE(fs::exists(drive.path() / "KIT/README.TXT"));
    EXPECT_FALSE(fs::exists(drive.path() / "KIT/hlm40dem.bat"));
    std::string makeinit = drive.read("KIT/BIN40/makeinit");
    EXPECT_EQ(makeinit, expectedMakeinitBytes("C:\\KIT\\", makeinit));
    const dos::TextScreen& choices = scripted.atKeyWaits[8];  // at "Is this correct?"
    EXPECT_TRUE(screenShows(choices, "You are installing"));
    EXPECT_FALSE(screenShows(choices, "* HLM"));
}

// Destinations outside every mapped drive: a relative one typed while the
// current directory lies outside the drives (the build files used to be
// written through "C:" + the host path, a drive that is not there), and a
// host path beginning with /h on the command line (used to be taken for
// "/help"). Both install the examples and write the batch file.
TEST(Run, DestinationsOutsideTheMappedDrivesInstall) {
    KeepCurrentDirectory keep;
    TempDrive disk('A');
    disk.write(".volume-label", "HVCHLMS_5\n");
    disk.write("ORVX40/HELLO/HELLO.C", "int main(void) { return 0; }\n");
    TempDrive outside('W');
    unsetenv("HLM_DRIVE_W");  // a plain directory, in no drive
    fs::path root = fs::canonical(outside.path());
    std::string hostDos = "C:" + installer::normalisePath(root.string());  // how DOS reports it: C: and the host path
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        std::string directory;  // under root
    } cases[] = {
        {"relative destination", {"a", "kit"}, "KIT"},
        {"host path beginning with /h", {"a", "/h/.." + root.string() + "/hkit", "/o"}, "HKIT"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::current_path(root);
        ScriptedDisplay scripted(
            "y\r"
            "n\r"
            "n\r"
            "y\r"
            "y\r");  // examples only
        installer::InstallSettings settings;
        ASSERT_TRUE(installer::parseCommandLine(c.arguments, settings));
        dos::ProgramExit exit = exitOf([&] { installer::runInstaller(scripted.display, settings); });
        EXPECT_EQ(exit.status, 0);
        EXPECT_EQ(exit.text, "Installation Complete!");
        EXPECT_EQ(outside.read(c.directory + "/ORVX40/HELLO/HELLO.C"), "int main(void) { return 0; }\n");
        EXPECT_EQ(outside.read(c.directory + "/hlm40dem.bat"),
                  expectedDemoBatchBytes(hostDos + "\\" + c.directory + "\\"));
        EXPECT_FALSE(fs::exists(root / "BIN40"));
        fs::current_path(keep.saved);
    }
}

TEST(BuildFiles, TextsForTheDefaultDestination) {
    std::string makeinit = installer::makeinitText("C:\\WATCOM\\");
    EXPECT_EQ(makeinit, expectedMakeinitBytes("C:\\WATCOM\\", makeinit));
    EXPECT_NE(makeinit.find("\r\nwat386loc = $(watdrive):\\WATCOM\\\r\n"), std::string::npos);
    EXPECT_EQ(installer::demoBatchText("C:\\WATCOM\\"), expectedDemoBatchBytes("C:\\WATCOM\\"));
    EXPECT_EQ(installer::demoBatchText("D:\\KIT\\"), expectedDemoBatchBytes("D:\\KIT\\"));
}

TEST(BuildFiles, BatchFileWithTheExamplesMakeinitWithBin40) {
    KeepCurrentDirectory keep;
    struct Case {
        bool examples, bin40;
    } cases[] = {{true, false}, {true, true}, {false, true}, {false, false}};
    for (const Case& c : cases) {
        TempDrive drive('D');
        fs::create_directories(drive.path() / "KIT");
        if (c.bin40) fs::create_directories(drive.path() / "KIT/BIN40");
        drive.write("KIT/HLM40DEM.BAT", "old");  // replaced whatever /o says
        ScriptedDisplay scripted;
        installer::drawBackground(scripted.display);
        installer::InstallSettings settings;
        settings.destPath = "d:\\kit\\";  // lower case: the file texts use DOS's form
        settings.examples = c.examples ? 'y' : 'n';
        installer::createBuildFiles(scripted.display, settings);
        // Created under the name the program gives, replacing the old file.
        if (c.examples) {
            EXPECT_EQ(drive.read("KIT/hlm40dem.bat"), expectedDemoBatchBytes("D:\\KIT\\"));
            EXPECT_FALSE(fs::exists(drive.path() / "KIT/HLM40DEM.BAT"));
        } else {
            EXPECT_EQ(drive.read("KIT/HLM40DEM.BAT"), "old");
        }
        EXPECT_EQ(fs::exists(drive.path() / "KIT/BIN40/makeinit"), c.bin40);
        if (c.bin40) {
            std::string makeinit = drive.read("KIT/BIN40/makeinit");
            EXPECT_EQ(makeinit, expectedMakeinitBytes("D:\\KIT\\", makeinit));
        }
        EXPECT_EQ(rowOf(scripted.screen, 16), std::string(80, '\xB0'));
        fs::current_path(keep.saved);
    }
}

TEST(BuildFiles, RootDestinationAndCreateFailure) {
    KeepCurrentDirectory keep;
    {
        TempDrive drive('D');
        fs::create_directories(drive.path() / "BIN40");
        ScriptedDisplay scripted;
        installer::InstallSettings settings;
        settings.destPath = "D:.\\";  // what a bare "D:" or "D:\" becomes
        installer::createBuildFiles(scripted.display, settings);
        std::string makeinit = drive.read("BIN40/makeinit");
        EXPECT_NE(makeinit.find("\r\nhlm386loc = $(hlmdrive):\\\r\n"), std::string::npos);
        fs::current_path(keep.saved);
    }
    {
        TempDrive drive('D');
        fs::create_directories(drive.path() / "KIT/BIN40/makeinit");  // a directory in the way
        ScriptedDisplay scripted("\x1b");
        installer::InstallSettings settings;
        settings.destPath = "D:\\KIT\\";
        dos::ProgramExit exit = exitOf([&] { installer::createBuildFiles(scripted.display, settings); });
        EXPECT_EQ(exit.status, 1);
        ASSERT_FALSE(scripted.atKeyWaits.empty());
        EXPECT_TRUE(screenShows(scripted.atKeyWaits.back(), "creating file D:\\KIT\\BIN40\\makeinit"));
        fs::current_path(keep.saved);
    }
}

}  // namespace
}  // namespace installertest

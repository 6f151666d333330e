// The installer's texts and paths: fitting, the command line forms and the
// destination's normal form (created, checked, ending in a backslash).
#include <gtest/gtest.h>

#include <filesystem>

#include "in_process.h"

namespace installertest {
namespace {

using installer::fitText;

// A cut text is the first head characters, the five of " ... " and the last tail characters, so
// head + 5 + tail has to equal width: 15 + 5 + 15 = 35. With 15 and 14 the sum is 34, and the
// result is "TOO_WIDE!" even though "anything" would fit uncut. The row with width 85 adds up but
// gets the same answer, so the width has an upper limit too. A text of exactly width characters is
// kept whole.
TEST(FitText, KeepsShortTextsAndCutsTheMiddleOfLongOnes) {
    struct Case {
        std::string text;
        int width, head, tail;
        std::string expected;
    } cases[] = {
        {"C:\\WATCOM\\", 35, 15, 15, "C:\\WATCOM\\"},
        {std::string(35, 'x'), 35, 15, 15, std::string(35, 'x')},
        {"C:\\ABCDEFGHIJKLMNOPQRSTUVWXYZ\\0123456789\\", 35, 15, 15, "C:\\ABCDEFGHIJKL ... XYZ\\0123456789\\"},
        {"C:\\ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789\\FILE.TXT", 50, 20, 25,
         "C:\\ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789\\FILE.TXT"},
        {std::string(51, 'a') + "Z", 50, 20, 25, std::string(20, 'a') + " ... " + std::string(24, 'a') + "Z"},
        {"anything", 35, 15, 14, "TOO_WIDE!"},
        {"anything", 85, 40, 40, "TOO_WIDE!"},
        {"", 78, 60, 13, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fitText(c.text, c.width, c.head, c.tail), c.expected) << c.text;
    }
}

TEST(CommandLine, FormsAndUsage) {
    struct Case {
        std::vector<std::string> arguments;
        // Rows that expect a refusal stop after this field; the defaults below it are not compared
        // for them.
        bool accepted = false;
        char drive = 0;
        std::string dest = "";
        int overwrite = 0;
        // A missing drive or destination is asked for later. The network form leaves the drive at
        // 0 yet doesn't ask for it, so a drive of 0 alone doesn't mean that a prompt follows.
        bool network = false, askDrive = false, askDest = false;
    } cases[] = {
        {{}, true, 0, "", 0, false, true, true},
        {{"b"}, true, 'B', "", 0, false, false, true},
        {{"a:"}, true, 'A', "", 0, false, false, true},
        {{"/ORVANENET"}, true, 0, "", 0, true, false, true},
        {{"/OrvaneNet"}, true, 0, "", 0, true, false, true},
        {{"a", "c:\\kit"}, true, 'A', "c:\\kit", 0, false, false, false},
        {{"a", "c:\\kit", "/O"}, true, 'A', "c:\\kit", 1, false, false, false},
        {{"a", "c:\\kit", "/x"}, false},
        {{"a", "c:\\kit", "/o", "x"}, false},
        {{"/?"}, false},
        {{"-?"}, false},
        {{"/help"}, false},
        {{"-H"}, false},
        {{"a", "/Hx"}, false},
        {{"a", "/h"}, false},
        {{"a", "/help", "/o"}, false},
        // A host path in the destination's place is a destination, not "/h".
        {{"a", "/home/me/kit"}, true, 'A', "/home/me/kit", 0, false, false, false},
        {{"a", "/HOME\\ME", "/o"}, true, 'A', "/HOME\\ME", 1, false, false, false},
        {{"/home/me/kit"}, false},
        {{"a", "c:\\kit", "/home/x"}, false},
        {{"/?x"}, false},  // not "/?" itself, and no drive letter either
        {{"1"}, false},
        {{"/orvanenet", "c:\\kit"}, false},
    };
    for (const Case& c : cases) {
        // Fresh settings for each row, so that nothing set by an earlier command line can satisfy
        // a later one.
        installer::InstallSettings settings;
        bool accepted = installer::parseCommandLine(c.arguments, settings);
        // The row without arguments has no element 0 to show.
        std::string shown = c.arguments.empty() ? "(none)" : c.arguments[0];
        ASSERT_EQ(accepted, c.accepted) << shown;
        if (!accepted) continue;
        EXPECT_EQ(settings.sourceDrive, c.drive) << shown;
        EXPECT_EQ(settings.destPath, c.dest) << shown;
        EXPECT_EQ(settings.overwrite, c.overwrite) << shown;
        EXPECT_EQ(settings.network, c.network) << shown;
        EXPECT_EQ(settings.askSourceDrive, c.askDrive) << shown;
        EXPECT_EQ(settings.askDestination, c.askDest) << shown;
    }
    EXPECT_STREQ(installer::usageText,
                 "usage: INSTALL sourceDrive destinationPath [/o]\n"
                 "       /o is used to overwrite existing files\n");
}

TEST(NormalisePath, BackslashesAndUpperCase) {
    EXPECT_EQ(installer::normalisePath("c:/kit/sub\\x.h"), "C:\\KIT\\SUB\\X.H");
    EXPECT_EQ(installer::normalisePath(""), "");
}

TEST(Destination, NormalFormIsCreatedAndEndsInABackslash) {
    struct Case {
        std::string typed;
        std::string destPath;
    } cases[] = {
        {"C:\\KIT\\", "C:\\KIT\\"}, {"C:/kit", "C:\\KIT\\"}, {"c:\\kit/", "C:\\KIT\\"}, {"C:", "C:.\\"},
        {"C:\\", "C:.\\"},
    };
    for (const Case& c : cases) {
        // A new empty drive for each row makes sure KIT has to be created by this call and isn't
        // left from the row before. It must exist before prepareDestination runs, since its
        // constructor sets the variable for drive C.
        TempDrive drive('C');
        ScriptedDisplay scripted;
        installer::InstallSettings settings;
        settings.destPath = installer::normalisePath(c.typed);
        installer::prepareDestination(scripted.display, settings);
        EXPECT_EQ(settings.destPath, c.destPath) << c.typed;
        // The two root rows name no directory to create, so there is nothing to look for on the
        // host. They end as "C:.\" instead of "C:\".
        if (c.destPath == "C:\\KIT\\") {
            EXPECT_TRUE(std::filesystem::is_directory(drive.path() / "KIT"));
        }
    }
}

TEST(Destination, OnlyTheLastLevelIsCreatedElseTheErrorBoxEndsTheRun) {
    TempDrive drive('C');
    ScriptedDisplay scripted("x\x1b");  // other keys are ignored until ESC
    installer::InstallSettings settings;
    settings.destPath = installer::normalisePath("c:/missing/sub");
    // Only SUB could be created, and its parent MISSING doesn't exist, so the call has to leave
    // through ProgramExit. If it returned normally, exitOf would give status -1 and the next check
    // would fail.
    dos::ProgramExit exit = exitOf([&] { installer::prepareDestination(scripted.display, settings); });
    EXPECT_EQ(exit.status, 1);
    EXPECT_EQ(exit.text, "Installation Aborted!");
    // Both keys were taken: 'x' did not close the box, ESC did.
    EXPECT_EQ(scripted.nextKey, 2u);
    ASSERT_FALSE(scripted.atKeyWaits.empty());
    // The last recorded wait is the one that ESC answered, so the box was still on the screen.
    const dos::TextScreen& shown = scripted.atKeyWaits.back();
    EXPECT_NE(rowOf(shown, 11).find("Couldn't create path 'C:\\MISSING\\SUB'"), std::string::npos) << rowOf(shown, 11);
    EXPECT_NE(rowOf(shown, 12).find("Press <ESC> to Exit"), std::string::npos);
    EXPECT_EQ(dos::cellAt(shown, 11, 40).attribute, installer::ErrorAttribute);
    // The missing parent must not be made on the way to the error.
    EXPECT_FALSE(std::filesystem::exists(drive.path() / "MISSING"));
}

TEST(ErrorBox, LongMessagesAreFittedTo78Columns) {
    ScriptedDisplay scripted("\x1b");
    // 20 characters, 100 D's and 9 more make 129, well over the 78 that fit.
    std::string message = "Error 13 opening C:\\" + std::string(100, 'D') + "\\FILE.TXT";
    dos::ProgramExit exit = exitOf([&] { installer::failInstallation(scripted.display, message); });
    EXPECT_EQ(exit.status, 1);
    std::string row = rowOf(scripted.atKeyWaits.back(), 11);
    // The text begins in column 1. It is cut as 60 + 5 + 13 = 78, so the tail is "DDDD\FILE.TXT"
    // and the file name stays readable.
    EXPECT_EQ(row.substr(1, 78), message.substr(0, 60) + " ... " + message.substr(message.size() - 13));
}

}  // namespace
}  // namespace installertest

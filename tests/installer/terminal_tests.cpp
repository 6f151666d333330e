// The real installer in a real terminal (tmux, 80 x 25): installations from
// diskettes with the diskettes swapped by re-pointing the drive's directory,
// from a network directory and from the kit's own dist layout; existing and
// read-only destination files; the interrupt key; "no" at the first
// question; the fitted summary; monochrome; and the build files byte for byte.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "expected_files.h"
#include "in_process.h"
#include "terminal_session.h"

namespace installertest {
namespace {

namespace fs = std::filesystem;

using testsupport::readFile;
using testsupport::writeFile;

// Bytes that differ from block to block. The product i * 13 repeats every 256 bytes, and i / 509
// shifts the pattern by one every 509 bytes, so blocks written in the wrong order don't look
// alike. With seed 1, byte 0 is 1, byte 1 is 14 and byte 509 is 219.
std::string sampleBytes(std::size_t size, int seed) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 13 + seed + i / 509) & 0xFF);
    return bytes;
}

// The words of a command line split at blanks.
std::vector<std::string> words(const std::string& line) {
    // Runs of blanks count as one and quotes mean nothing, so an argument with a blank in it can't
    // be written this way.
    std::vector<std::string> found;
    std::istringstream in(line);
    for (std::string word; in >> word;) found.push_back(word);
    return found;
}

// Five small diskettes (directories 1..5 with their labels), drive A a link
// to one of them, drive C the destination drive and drive N the directory
// that holds the diskettes, for a network installation.
class Kit : public ::testing::Test {
protected:
    void SetUp() override {
        // The skip leaves SetUp at once and the test body is not run, so `scratch` stays empty and
        // no directories are made.
        if (!tmuxAvailable()) GTEST_SKIP() << "tmux is not installed (scripts/setup.sh installs it)";
        scratch.emplace(testsupport::ScratchDir::Aside);
        root = scratch->path();
        for (int disk = 1; disk <= 5; ++disk)
            writeFile(diskPath(disk) / ".volume-label", "HVCHLMS_" + std::to_string(disk) + "\n");
        // The sizes sit on the edges of the copy loop: TOOL1 takes two full buffers and 99 bytes
        // more, TOOL2 exactly one buffer. Each diskette has at least one file, so a diskette that
        // is passed over leaves a gap.
        files = {
            {1, "README.TXT", "Read me first\r\n"},
            {1, "ORVH40/KIT.H", "#define KIT 1\r\n"},
            {1, "ORVH40/SYS/TYPES.H", "typedef int INT;\r\n"},
            {1, "BIN40/TOOL1", sampleBytes(2 * installer::CopyBufferSize + 99, 1)},
            {2, "BIN40/TOOL2", sampleBytes(installer::CopyBufferSize, 2)},
            {2, "ORVM40/MSGTOOLS/ENGLISH/TEXT.MSG", "messages\r\n"},
            {3, "ORVI40/CORELIB.IMP", "corelib\r\n"},
            {3, "ORVM40/M3.TXT", "from disk 3\r\n"},
            {4, "BIN40/MSGTOOL", sampleBytes(1000, 4)},
            {5, "ORVX40/EXAMPLES.TXT", "examples\r\n"},
            {5, "ORVX40/HELLO/HELLO.C", "int main(void) { return 0; }\r\n"},
        };
        for (const SampleFile& file : files) {
            fs::path where = diskPath(file.disk) / file.path;
            writeFile(where, file.bytes);
            // The time is set after the bytes are written, since writing would move it to now.
            fs::last_write_time(where, stamp);
        }
        // One program gets its execute bits, so that the diskette test can tell whether the copy
        // keeps them.
        fs::permissions(diskPath(1) / "BIN40/TOOL1", fs::perms::owner_exec | fs::perms::group_exec,
                        fs::perm_options::add);
        // Both directories must exist before the first run: c is the root of drive C, and the
        // empty nodisk is what drive A shows when no diskette is in.
        fs::create_directories(root / "c");
        fs::create_directories(root / "nodisk");
        insert(1);
    }

    fs::path diskPath(int disk) const { return root / "disks" / std::to_string(disk); }

    // Puts a diskette into drive A: re-points the drive's directory.
    void insert(int disk) {
        fs::path drive = root / "a";
        std::error_code ignored;
        // This removes the link alone, not the diskette behind it. The error is ignored because
        // the first call finds no link yet.
        fs::remove(drive, ignored);
        // Number 0 stands for an empty drive.
        fs::create_directory_symlink(disk == 0 ? root / "nodisk" : diskPath(disk), drive);
    }

    // The shell command that runs the installer and then shows its status.
    // Drive N is the diskettes' directory unless `networkDirectory` is given.
    std::string command(const std::vector<std::string>& arguments, const std::string& environment = "",
                        const fs::path& networkDirectory = {}) const {
        // Each argument is quoted by itself, so backslashes and blanks reach the installer
        // unchanged.
        std::string quoted;
        for (const std::string& argument : arguments) quoted += " " + shellQuote(argument);
        fs::path network = networkDirectory.empty() ? root / "disks" : networkDirectory;
        // The inner shell writes its process id to installer.pid and then becomes the installer
        // through exec, so the number is the installer's own. The word sh before the installer's
        // path only fills $0, which leaves the path and its arguments in "$@". The terminal
        // settings are saved before the run and compared after it. The final sleep keeps the
        // window open, or its text would be gone before the test could read it. `environment` goes
        // in unquoted, as words of the form NAME=value.
        return "cd " + shellQuote(root.string()) +
               " && before=$(stty -g) && env HLM_DRIVE_A=" + shellQuote((root / "a").string()) +
               " HLM_DRIVE_C=" + shellQuote((root / "c").string()) + " HLM_DRIVE_N=" + shellQuote(network.string()) +
               " TERM=xterm-256color " + environment + " sh -c 'echo $$ > installer.pid; exec \"$@\"' sh " +
               shellQuote(INSTALL_PATH) + quoted +
               "; echo \"[status $?]\"; [ \"$(stty -g)\" = \"$before\" ] && echo '[terminal restored]'; sleep 120";
    }

    // Answers the questions of the confirmation dialog.
    void confirm(TerminalSession& terminal, const std::string& tools, const std::string& messaging,
                 const std::string& examples) {
        // The list is in the order in which the installer asks. The first and the last question
        // always get y, so callers choose only the three parts.
        const std::pair<const char*, std::string> answers[] = {
            {"Do you want to continue? (y/n)", "y"},
            {"Do you want to install the HLM Tools? (y/n)", tools},
            {"Do you want to install the Messaging Tools? (y/n)", messaging},
            {"Do you want to install the Examples? (y/n)", examples},
            {"Is this correct? (y/n)", "y"},
        };
        for (const auto& [question, answer] : answers) {
            // Waiting for each question before typing ties the answer to it. A failed wait leaves
            // this helper but not the calling test, which then stops at its own next ASSERT.
            ASSERT_TRUE(terminal.waitFor(question)) << terminal.screen();
            terminal.type(answer);
            terminal.sendKey("Enter");
        }
    }

    void expectCopied(int disk, const std::string& path) const {
        // The tests type the destination in small letters or capitals, but the installer turns
        // paths into capitals, so on disk the directory is KIT.
        fs::path copy = root / "c/KIT" / path;
        ASSERT_TRUE(fs::exists(copy)) << path;
        EXPECT_EQ(readFile(copy), readFile(diskPath(disk) / path)) << path;
        // DOS file times count in steps of two seconds, so a copy may be off by that much. A copy
        // stamped with the time of the installation would be about 1000 days off.
        EXPECT_LE(std::chrono::abs(fs::last_write_time(copy) - stamp), std::chrono::seconds(2)) << path;
    }

    // The path is relative to the diskette's root and to the destination alike, which lets
    // expectCopied use it for both sides.
    struct SampleFile {
        int disk;
        std::string path, bytes;
    };
    std::optional<testsupport::ScratchDir> scratch;  // made in SetUp, when tmux is there
    fs::path root;
    std::vector<SampleFile> files;
    // Far enough in the past that a kept time can't be mistaken for the time of copying.
    fs::file_time_type stamp = fs::file_time_type::clock::now() - std::chrono::hours(24 * 1000);
};

TEST_F(Kit, DisketteInstallationRequestsEachDisketteUntilItIsIn) {
    insert(2);  // the wrong diskette first
    TerminalSession terminal(command({"a", "c:\\kit"}));
    confirm(terminal, "y", "y", "y");
    ASSERT_TRUE(terminal.waitFor("Insert HLM Tools Disk 1 in drive A:")) << terminal.screen();
    EXPECT_TRUE(terminal.waitFor("Labelled as HVCHLMS_1"));
    std::string colours = terminal.screen(true);
    EXPECT_NE(colours.find("\x1b[45m"), std::string::npos) << "the request's magenta background";
    EXPECT_NE(colours.find("\x1b[44m"), std::string::npos) << "the background's blue";

    terminal.sendKey("Enter");  // still the wrong diskette: asked again
    EXPECT_TRUE(terminal.waitFor("Insert HLM Tools Disk 1 in drive A:"));
    // With diskette 2 in the drive, Enter must not start the copying, so diskette 1's first file
    // is not there yet.
    EXPECT_FALSE(fs::exists(root / "c/KIT/README.TXT"));

    // A diskette is swapped only while the installer is waiting at a request. The wait for the
    // next number shows that the copying from this one is over, and after diskette 5 the exit
    // status takes that place.
    for (int disk = 1; disk <= 5; ++disk) {
        std::string request = "Insert HLM Tools Disk " + std::to_string(disk) + " in drive A:";
        ASSERT_TRUE(terminal.waitFor(request)) << terminal.screen();
        insert(disk);
        terminal.sendKey("Enter");
        if (disk < 5) {
            ASSERT_TRUE(terminal.waitFor("Insert HLM Tools Disk " + std::to_string(disk + 1))) << terminal.screen();
        }
    }
    ASSERT_TRUE(terminal.waitFor("[status 0]")) << terminal.screen();
    EXPECT_TRUE(terminal.waitFor("Installation Complete!"));
    EXPECT_TRUE(terminal.waitFor("[terminal restored]"));
    // These three bytes are the UTF-8 form of ░, which fills the installer's background.
    EXPECT_EQ(terminal.screen().find("\xE2\x96\x91"), std::string::npos) << "the full screen is gone";

    for (const SampleFile& file : files) expectCopied(file.disk, file.path);
    // The execute bit was set on diskette 1's TOOL1 in SetUp and must have come along with the
    // bytes.
    EXPECT_NE(fs::status(root / "c/KIT/BIN40/TOOL1").permissions() & fs::perms::owner_exec, fs::perms::none);
    EXPECT_TRUE(fs::is_directory(root / "c/KIT/ORVX40/PACKED"));  // every plan directory is made
    std::string makeinit = readFile(root / "c/KIT/BIN40/makeinit");
    EXPECT_EQ(makeinit, expectedMakeinitBytes("C:\\KIT\\", makeinit));
    EXPECT_EQ(readFile(root / "c/KIT/hlm40dem.bat"), expectedDemoBatchBytes("C:\\KIT\\"));
}

TEST_F(Kit, NetworkInstallationNeverAsksForADiskette) {
    insert(0);  // no diskette in drive A, which a network installation never reads
    TerminalSession terminal(command({"/ORVANENET"}));
    ASSERT_TRUE(terminal.waitFor("Enter Network Source Path")) << terminal.screen();
    // This answer is there to be erased: if ESC left any of it, the path typed next would be
    // appended to it.
    terminal.type("N:\\XX");
    terminal.sendKey("Escape");  // an empty answer: asked again
    // A key right behind ESC would make it an Alt key: wait until it is taken.
    ASSERT_TRUE(terminal.waitForAbsence("N:\\XX")) << terminal.screen();
    ASSERT_TRUE(terminal.waitFor("Enter Network Source Path"));
    terminal.type("n:/");
    terminal.sendKey("Enter");
    ASSERT_TRUE(terminal.waitFor("Enter Destination Path (Default C:\\WATCOM\\)")) << terminal.screen();
    terminal.type("c:/kit");
    terminal.sendKey("Enter");
    ASSERT_TRUE(terminal.waitFor("Source path is N:\\")) << terminal.screen();
    EXPECT_TRUE(terminal.waitFor("Destination is C:\\KIT\\"));
    confirm(terminal, "y", "n", "y");
    ASSERT_TRUE(terminal.waitFor("[status 0]")) << terminal.screen();
    for (const SampleFile& file : files) {
        // Only diskette 4 hangs on the messaging answer. The file under ORVM40/MSGTOOLS comes from
        // diskette 2 and is expected even though the answer was n.
        if (file.disk == 4) {
            EXPECT_FALSE(fs::exists(root / "c/KIT" / file.path)) << "messaging tools were not chosen";
        } else {
            expectCopied(file.disk, file.path);
        }
    }
    std::string makeinit = readFile(root / "c/KIT/BIN40/makeinit");
    EXPECT_EQ(makeinit, expectedMakeinitBytes("C:\\KIT\\", makeinit));
    EXPECT_EQ(readFile(root / "c/KIT/hlm40dem.bat"), expectedDemoBatchBytes("C:\\KIT\\"));
}

TEST_F(Kit, ExistingFilesAreSkippedUnlessOverwriting) {
    // Diskette 5 is already in when the copying starts, and only the examples are chosen, so both
    // runs must reach their end without a key for a diskette request.
    insert(5);
    writeFile(root / "c/KIT/ORVX40/HELLO/HELLO.C", "old");
    writeFile(root / "c/KIT/ORVX40/EXAMPLES.TXT", "old");
    // A file that exists only on the diskette shows that skipping goes file by file and does not
    // end the copying of a directory.
    writeFile(diskPath(5) / "ORVX40/NEW.TXT", "new");
    {
        TerminalSession terminal(command({"a", "c:\\kit"}));
        ASSERT_TRUE(terminal.waitFor("Existing files will NOT be overwritten")) << terminal.screen();
        confirm(terminal, "n", "n", "y");
        // Each skipped file is named for half a second.
        ASSERT_TRUE(terminal.waitFor(" already exists")) << terminal.screen();
        ASSERT_TRUE(terminal.waitFor("[status 0]")) << terminal.screen();
    }
    EXPECT_EQ(readFile(root / "c/KIT/ORVX40/HELLO/HELLO.C"), "old");
    EXPECT_EQ(readFile(root / "c/KIT/ORVX40/EXAMPLES.TXT"), "old");
    EXPECT_EQ(readFile(root / "c/KIT/ORVX40/NEW.TXT"), "new");
    EXPECT_FALSE(fs::exists(root / "c/KIT/BIN40/makeinit"));  // no tools, no BIN40
    EXPECT_EQ(readFile(root / "c/KIT/hlm40dem.bat"), expectedDemoBatchBytes("C:\\KIT\\"));
    {
        // The same destination again, now with the switch as a capital O. The first session was
        // closed at the end of its block, so the two installers never share the drives.
        TerminalSession terminal(command({"a", "c:\\kit", "/O"}));
        ASSERT_TRUE(terminal.waitFor("Existing files will be overwritten")) << terminal.screen();
        confirm(terminal, "n", "n", "y");
        ASSERT_TRUE(terminal.waitFor("[status 0]")) << terminal.screen();
    }
    expectCopied(5, "ORVX40/HELLO/HELLO.C");
    expectCopied(5, "ORVX40/EXAMPLES.TXT");
}

TEST_F(Kit, ReadOnlyDestinationFileStopsWithItsErrorBox) {
    insert(5);
    fs::path target = root / "c/KIT/ORVX40/HELLO/HELLO.C";
    writeFile(target, "old");
    // Without write permission, opening the file for writing fails with error 13, permission
    // denied. The run has no /o, yet this file must end in the error box and not be skipped like a
    // writable one.
    fs::permissions(target, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    TerminalSession terminal(command({"a", "c:\\kit"}));
    confirm(terminal, "n", "n", "y");
    ASSERT_TRUE(terminal.waitFor("Error 13 opening C:\\KIT\\ORVX40\\HELLO\\HELLO.C")) << terminal.screen();
    EXPECT_TRUE(terminal.waitFor("Press <ESC> to Exit"));
    EXPECT_NE(terminal.screen(true).find("\x1b[41m"), std::string::npos) << "the error box's red";
    terminal.type("x");  // only ESC leaves the box
    terminal.sendKey("Enter");
    EXPECT_TRUE(terminal.waitFor("Press <ESC> to Exit"));
    terminal.sendKey("Escape");
    ASSERT_TRUE(terminal.waitFor("[status 1]")) << terminal.screen();
    EXPECT_TRUE(terminal.waitFor("Installation Aborted!"));
    EXPECT_TRUE(terminal.waitFor("[terminal restored]"));
    EXPECT_EQ(readFile(target), "old");
    // The batch file belongs to a finished installation, so a run that stops in the middle must
    // not leave one.
    EXPECT_FALSE(fs::exists(root / "c/KIT/hlm40dem.bat"));
}

TEST_F(Kit, InterruptKeyEndsWithStatus4AndRestoresTheTerminal) {
    struct Case {
        std::vector<std::string> arguments;
        std::string waitFor;
        bool confirmFirst;
    } cases[] = {
        {{}, "Enter Source Drive (Default A:)", false},
        {{"a", "c:\\kit"}, "Insert HLM Tools Disk 1 in drive A:", true},
    };
    // With the drive empty, the second case is sure to stop at the request for diskette 1.
    insert(0);
    for (const Case& c : cases) {
        TerminalSession terminal(command(c.arguments));
        if (c.confirmFirst) confirm(terminal, "y", "n", "n");
        ASSERT_TRUE(terminal.waitFor(c.waitFor)) << terminal.screen();
        terminal.sendKey("C-c");
        ASSERT_TRUE(terminal.waitFor("[status 4]")) << terminal.screen();
        EXPECT_TRUE(terminal.waitFor("Installation Aborted!"));
        EXPECT_TRUE(terminal.waitFor("[terminal restored]")) << terminal.screen();
    }
}

TEST_F(Kit, TerminatingSignalRestoresTheTerminal) {
    TerminalSession terminal(command({}));
    ASSERT_TRUE(terminal.waitFor("Enter Source Drive (Default A:)")) << terminal.screen();
    // The process id is written before the installer starts, so once the prompt is on the screen
    // the file is complete. The number's conversion stops at the line end.
    pid_t installer = std::stoi(readFile(root / "installer.pid"));
    ASSERT_EQ(::kill(installer, SIGTERM), 0);
    // 143 is 128 + 15, the shell's way of reporting an end by SIGTERM.
    ASSERT_TRUE(terminal.waitFor("[status 143]")) << terminal.screen();
    EXPECT_TRUE(terminal.waitFor("[terminal restored]")) << terminal.screen();
}

TEST_F(Kit, PromptsIgnoreSequenceKeysAndNoAtTheFirstQuestionEnds) {
    TerminalSession terminal(command({}));
    ASSERT_TRUE(terminal.waitFor("Enter Source Drive (Default A:)")) << terminal.screen();
    terminal.type("b");
    terminal.sendKey("Enter");
    ASSERT_TRUE(terminal.waitFor("Enter Destination Path")) << terminal.screen();
    terminal.type("xyz");
    // Each of these keys reaches the installer as a sequence of several bytes. None may move the
    // cursor or leave a letter in the field, so the Backspace that follows takes away the z and
    // the q lands behind xy.
    for (const char* key : {"Left", "F1", "Home", "Up", "F10"}) terminal.sendKey(key);
    terminal.sendKey("BSpace");
    terminal.type("q");
    // The frame's line before the text and the blank after it make sure that the field holds these
    // three letters and nothing else.
    ASSERT_TRUE(terminal.waitFor("\xE2\x94\x82xyq ")) << terminal.screen();  // "│xyq"
    terminal.sendKey("Escape");  // erases the answer: the default destination
    ASSERT_TRUE(terminal.waitFor("Destination is C:\\WATCOM\\")) << terminal.screen();
    EXPECT_TRUE(terminal.waitFor("Source drive is B:"));
    ASSERT_TRUE(terminal.waitFor("Do you want to continue? (y/n)"));
    terminal.type("n");
    terminal.sendKey("Enter");
    ASSERT_TRUE(terminal.waitFor("[status 1]")) << terminal.screen();
    EXPECT_TRUE(terminal.waitFor("Installation Aborted!"));
    EXPECT_TRUE(fs::is_directory(root / "c/WATCOM"));  // the destination is made before the questions
}

TEST_F(Kit, SummaryFitsALongDestinationAndMonochromeHasNoColours) {
    fs::create_directories(root / "c/AVERYLONGDIRECTORYNAME");
    std::string destination = "C:\\AVERYLONGDIRECTORYNAME\\WITHASUBDIRECTORY\\";
    TerminalSession terminal(command({"a", "c:/averylongdirectoryname/withasubdirectory"}, "NO_COLOR=1"));
    // The destination has 44 characters and the summary has room for 35, so the first 15 and the
    // last 15 are joined by " ... ": C:\AVERYLONGDIR ... HASUBDIRECTORY\.
    std::string fitted = destination.substr(0, 15) + " ... " + destination.substr(destination.size() - 15);
    ASSERT_TRUE(terminal.waitFor("Destination is " + fitted)) << terminal.screen();
    std::string shown = terminal.screen(true);
    EXPECT_NE(shown.find("\x1b[7m"), std::string::npos) << "inverse for the title and the summary";
    // Blue, cyan and green backgrounds and blue and cyan letters, which the colour form of the
    // screen would use.
    for (const char* colour : {"\x1b[44m", "\x1b[46m", "\x1b[42m", "\x1b[34m", "\x1b[36m"}) {
        EXPECT_EQ(shown.find(colour), std::string::npos) << "no colours without colour";
    }
    terminal.type("n");
    terminal.sendKey("Enter");
    ASSERT_TRUE(terminal.waitFor("[status 1]")) << terminal.screen();
}

TEST(Usage, TextAndStatus) {
    const std::string usage =
        "usage: INSTALL sourceDrive destinationPath [/o]\n"
        "       /o is used to overwrite existing files\n";
    // Besides the two help forms these are an unknown third argument, four arguments where three
    // are the limit, and a drive that is not a letter. Each gives the same text and status 1.
    for (const char* arguments : {"/?", "-HELP", "a c:\\kit /x", "a b /o d", "7"}) {
        auto run = testsupport::runProgram(INSTALL_PATH, words(arguments));
        EXPECT_EQ(run.out, usage) << arguments;
        EXPECT_EQ(run.status, 1) << arguments;
    }
    // --help and --version are never a drive or a destination.
    struct Case {
        const char* arguments;
        std::string output;
    } informations[] = {
        {"--help", usage + "       --help, --version show this text or the version\n"},
        {"a --help /o", usage + "       --help, --version show this text or the version\n"},
        {"a c:\\kit --version", "Orvane HLM SDK for Halvern v4.0 Beta3 - Install Utility\n"},
    };
    // The request counts in any position, even between a drive and /o, and ends with status 0
    // where the usage text for wrong arguments gives 1.
    for (const Case& c : informations) {
        auto run = testsupport::runProgram(INSTALL_PATH, words(c.arguments));
        EXPECT_EQ(run.out, c.output) << c.arguments;
        EXPECT_EQ(run.status, 0) << c.arguments;
    }
}

// The kit's own distribution layout, installed from the network form of it:
// the programs arrive in BIN40 and run.
TEST_F(Kit, InstallationFromTheDistLayoutLeavesAWorkingKit) {
    fs::path dist = DIST_DIR;
    // The layout comes from a separate build target, so without it the test is skipped and not
    // failed.
    if (!fs::exists(dist / "1/BIN40")) GTEST_SKIP() << "no dist layout at " << dist << " (build the dist target)";
    TerminalSession terminal(command({"/orvanenet"}, "", dist));
    ASSERT_TRUE(terminal.waitFor("Enter Network Source Path")) << terminal.screen();
    terminal.type("N:\\");
    terminal.sendKey("Enter");
    ASSERT_TRUE(terminal.waitFor("Enter Destination Path")) << terminal.screen();
    terminal.type("C:\\KIT");
    terminal.sendKey("Enter");
    confirm(terminal, "y", "y", "y");
    // The whole kit is copied here, so the wait is longer than the usual ten seconds.
    ASSERT_TRUE(terminal.waitFor("[status 0]", std::chrono::seconds(30))) << terminal.screen();

    int programs = 0;
    for (int disk : {1, 2}) {
        for (const auto& entry : fs::directory_iterator(dist / std::to_string(disk) / "BIN40")) {
            fs::path installed = root / "c/KIT/BIN40" / entry.path().filename();
            ASSERT_TRUE(fs::exists(installed)) << installed;
            EXPECT_EQ(readFile(installed), readFile(entry.path())) << installed;
            // It starts and ends by itself within 10 seconds, by exit (255
            // counts) rather than by a signal.
            testsupport::RunOptions options;
            options.killAfterSeconds = 10;
            auto run = testsupport::runProgram(installed.string(), {}, options);
            // 126 and 127 are what a shell reports for a program that can't be run or found.
            // Statuses above 128 stand for an end by signal, except 255, which a program returns
            // for exit(-1).
            EXPECT_TRUE(run.signal == 0 && run.status != 126 && run.status != 127 &&
                        (run.status <= 128 || run.status == 255))
                << installed << " ended with status " << run.status << ", signal " << run.signal;
            ++programs;
        }
    }
    // Without this count, empty program directories would let the loop pass with nothing checked.
    EXPECT_GE(programs, 1);
    // The headers and the runtime objects and lists arrive as the layout holds them.
    for (const char* directory : {"1/ORVH40", "1/ORVH40/SYS", "1/ORVH40/NET", "1/ORVH40/HDS", "3/ORVI40"}) {
        for (const auto& entry : fs::directory_iterator(dist / directory)) {
            // Subdirectories are left out because the list names those to be compared one by one.
            if (!entry.is_regular_file()) continue;
            // Adding 2 skips the diskette number and its slash: "1/ORVH40/SYS" becomes
            // "ORVH40/SYS". This holds only while the number has one digit.
            fs::path installed = root / "c/KIT" / (directory + 2) / entry.path().filename();
            EXPECT_EQ(readFile(installed), readFile(entry.path())) << installed;
        }
    }
    auto usage = testsupport::runProgram((root / "c/KIT/BIN40/install").string(), {"/?"});
    EXPECT_EQ(usage.status, 1);
    // Searching backwards from position 0 can match only at the start, so this asks whether the
    // output begins with the usage line.
    EXPECT_EQ(usage.out.rfind("usage: INSTALL sourceDrive destinationPath [/o]\n", 0), 0u);
    std::string makeinit = readFile(root / "c/KIT/BIN40/makeinit");
    EXPECT_EQ(makeinit, expectedMakeinitBytes("C:\\KIT\\", makeinit));
    EXPECT_TRUE(fs::exists(root / "c/KIT/README.TXT"));
}

}  // namespace
}  // namespace installertest

// The kit installer's records and entry points.
//
// A run takes the command line into InstallSettings (cmdline.cpp), asks on
// its text screen for what the command line left open and for the
// components (flow.cpp, dialogs.cpp), copies the copy plan's directories from
// the diskettes or the network directory (copyplan.cpp, copy.cpp), and writes
// MAKEINIT and the demonstration batch file (buildfiles.cpp). Everything it
// shows is drawn into an 80 x 25 cell model; the Display says how that is
// shown and how keys are read, so the flow runs the same on the terminal and
// in tests. Every way of ending the run throws dos::ProgramExit: runInstall
// then clears the screen in attribute 0x07, prints its text on the console and
// passes it on to main, which ends with its status (0 done, 1 failure or no at
// the first question, 4 interrupt key).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "dos/console.h"
#include "dos/dos.h"
#include "dos/screen.h"

namespace installer {

// The version string the program carries; the title shows what follows the
// 8-character marker.
extern const char versionString[];
const char* kitTitle();

// Attributes of the screen's parts.
constexpr uint8_t BackgroundAttribute = 0x13;
constexpr uint8_t BackgroundCharacter = 0xB0;
constexpr uint8_t TitleAttribute = 0x31;
constexpr uint8_t HintAttribute = 0x20;
constexpr uint8_t PromptAttribute = 0x1F;
constexpr uint8_t SummaryAttribute = 0x20;
constexpr uint8_t ChoicesAttribute = 0x5F;
constexpr uint8_t DiskRequestAttribute = 0x5F;
constexpr uint8_t ProgressAttribute = 0x1F;
constexpr uint8_t BuildFileAttribute = 0x2F;
constexpr uint8_t ErrorAttribute = 0x4F;

// How the run meets the user: its screen, how the screen is shown, how a
// key is read (dos::ScreenKey values) and how it pauses.
struct Display {
    dos::TextScreen& screen;
    std::function<void()> show;
    std::function<int()> readKey;
    std::function<void(int hundredths)> pause;
};

struct InstallSettings {
    char defaultDrive = 'A';                      // the installer's own drive: the source drive prompt's default
    bool askSourceDrive = false;                  // no source drive on the command line
    bool askDestination = false;                  // no destination on the command line
    bool network = false;                         // "/orvanenet": the source path is asked for
    char sourceDrive = 0;                         // upper case
    std::string sourcePath;                       // network source directory; empty for diskettes
    std::string destPath;                         // as typed until normalised, then upper case ending "\"
    int overwrite = 0;                            // 1 with "/o"
    char tools = 0, messaging = 0, examples = 0;  // first characters of the answers
};

// --- command line (cmdline.cpp)
extern const char usageText[];
// Fills the settings from the arguments after the program name; false when
// the usage text is due.
bool parseCommandLine(const std::vector<std::string>& arguments, InstallSettings& settings);
// "--help" or "--version" anywhere on the command line: `text` receives the
// usage text or the version line, which main prints before ending with
// status 0. These two words are never a drive or a destination.
bool informationRequest(const std::vector<std::string>& arguments, std::string& text);
// Slashes to backslashes, upper case.
std::string normalisePath(const std::string& path);

// --- texts (text.cpp)
std::string fitText(const std::string& text, int width, int head, int tail);
using dos::formatText;
bool isYes(char answer);

// --- screen parts and dialogs (dialogs.cpp)
void drawBackground(Display& display);
void restoreRows(Display& display, int top, int bottom);  // refill with the background
// A framed, centred box on rows top..bottom holding `lines` centred on the rows after the top one.
void showBox(Display& display, int top, int bottom, uint8_t attribute, const std::vector<std::string>& lines);
// Reads an answer at (row, column) in `attribute`, up to `maximum` characters.
std::string typeAnswer(Display& display, int row, int column, int maximum, uint8_t attribute);
std::string askPath(Display& display, const std::string& prompt);   // the path prompt
std::string askDrive(Display& display, const std::string& prompt);  // the drive prompt
std::string askQuestion(Display& display, int row, const std::string& question);
// Shows the error box, waits for ESC, and ends the run with status 1.
[[noreturn]] void failInstallation(Display& display, const std::string& message);
// Waits for a key, ending the run as the interrupt key does at end of input.
int waitKey(Display& display);

// --- the run (flow.cpp)
// Raised by the interrupt key: ends the run with status 4.
[[noreturn]] void interruptInstallation();
// The destination's two forms: the directory to create (one trailing "\" or
// "/" removed) and destPath made from it (a bare drive "C:" gets ".\", any
// other path "\").
std::string destinationDirectory(const std::string& destPath);
std::string destinationPathOf(const std::string& directory);
void prepareDestination(Display& display, InstallSettings& settings);
void confirmInstallation(Display& display, InstallSettings& settings);
// The whole run; always ends by throwing dos::ProgramExit.
[[noreturn]] void runInstaller(Display& display, InstallSettings& settings);
// The program: --help and --version, the command line (the usage text and
// status 1 when it is wrong), then runInstaller on the terminal's full screen.
// The screen is cleared and the ending text printed on the console before the
// dos::ProgramExit that always ends the run is passed on; an unexpected
// failure is reported on standard error and ends like an aborted run.
int runInstall(const std::vector<std::string>& arguments, dos::Console& console);

// --- copy plan (copyplan.cpp)
enum class Component { Tools, Messaging, Examples };
struct CopyPlanEntry {
    Component component;
    int disk;                  // 1..5
    const char* subdirectory;  // relative, ends in "\"; "" for the disk's root
    const char* pattern;
};
struct DistributionDisk {
    const char* name;
    const char* label;
};
extern const DistributionDisk distributionDisks[5];
const std::vector<CopyPlanEntry>& copyPlan();

// --- copying (copy.cpp)
constexpr std::size_t CopyBufferSize = 55296;
// The text that DOS reports for a volume label: the label itself below 9
// characters, else its first 8, a dot and the next 3.
std::string expectedLabelText(const std::string& label);
void checkDiskLabel(Display& display, char drive, const std::string& label, const std::string& diskName);
void copyDirectory(Display& display, const InstallSettings& settings, const CopyPlanEntry& entry);
void copyFile(Display& display, const std::string& source, const std::string& destination);

// An output written under a unique temporary name beside its final path and
// put in place by one atomic rename when complete, so that a failed or
// killed run never leaves a partial file under the output's name and never
// loses the earlier file. The temporary is removed on every failure
// (discard, or the destructor when the run ends by an exception).
struct OutputFile {
    dos::File file;
    std::string temporary;  // empty when there is none (not opened, placed or discarded)
    OutputFile() = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile() { discard(); }
    // Creates the temporary for `finalPath`. An entry of that name that could
    // not be replaced (a read-only file, a directory) fails at once with
    // AccessDenied, as creating the file itself would. 0 or an errno.
    int open(const std::string& finalPath);
    // Puts the closed temporary in place of `finalPath`. 0 or an errno (the
    // temporary is then still there for discard).
    int place(const std::string& finalPath);
    void discard();
};

// --- build files (buildfiles.cpp)
std::string makeinitText(const std::string& installDir);
std::string demoBatchText(const std::string& installDir);
void createBuildFiles(Display& display, const InstallSettings& settings);

}  // namespace installer

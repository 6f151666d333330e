// The installer's run from top to bottom: the screen, the answers the command
// line left open, the destination, the confirmation dialog (which may go
// round again), the copy plan, the build files and the final message.
#include <cctype>
#include <exception>

#include "dos/dos.h"
#include "dos/installer_extra.h"
#include "dos/screen.h"
#include "installer/installer.h"

namespace installer {

// Runs the installation and turns each way it can end into an exit status and a closing message.
// runInstall answers information requests and bad command lines on the plain console, then opens
// the terminal and calls runInstaller, which fills in the settings step by step and copies what
// was chosen. Success, refusal, failure and interruption all travel as a thrown dos::ProgramExit,
// caught in runInstall so that the terminal is closed before the exit is thrown on.
const char versionString[] = "VeRsIoN=Orvane HLM SDK for Halvern v4.0\xE1 Beta3 - Install Utility";

// Skips the eight characters of "VeRsIoN=", so that prefix and this offset must change together.
const char* kitTitle() { return versionString + 8; }

// Serves both as the interrupt handler and as waitKey's answer to the end of input; status 4 tells
// these endings from a refusal or failure, which give 1.
void interruptInstallation() { throw dos::ProgramExit{4, "Installation Aborted!"}; }

namespace {

char firstCharacter(const std::string& answer) { return answer.empty() ? 0 : answer[0]; }

void askSourceAndDestination(Display& display, InstallSettings& settings) {
    if (settings.askSourceDrive) {
        // Only a letter can name a drive; anything else asks again.
        for (;;) {
            std::string answer =
                askDrive(display, formatText("Enter Source Drive (Default %c:)", settings.defaultDrive));
            if (answer.empty()) {
                settings.sourceDrive = settings.defaultDrive;
                break;
            }
            // Only the first character counts, so "b:" selects drive B.
            if (std::isalpha(static_cast<unsigned char>(answer[0]))) {
                settings.sourceDrive = static_cast<char>(std::toupper(static_cast<unsigned char>(answer[0])));
                break;
            }
        }
    }
    // A non-empty sourcePath is what makes copyDirectory read from the network instead of a
    // diskette, so an empty answer or Escape asks again.
    if (settings.network) {
        while (settings.sourcePath.empty()) settings.sourcePath = askPath(display, "Enter Network Source Path");
    }
    if (settings.askDestination) {
        settings.destPath = askPath(display, "Enter Destination Path (Default C:\\WATCOM\\)");
        if (settings.destPath.empty()) settings.destPath = "C:\\WATCOM";
    }
}

// The summary's first line; one too wide for the screen loses its padding
// first, then the middle of the path.
std::string sourceLine(const InstallSettings& settings) {
    if (settings.sourcePath.empty()) return formatText("%16sSource drive is %c:%16s", "", settings.sourceDrive, "");
    // The fixed text takes 15 columns and the padding 32, so a path of up to 31 characters keeps
    // its padding and one of up to 63 is still shown whole.
    std::string line = formatText("%16sSource path is %s%16s", "", settings.sourcePath.c_str(), "");
    if (line.size() <= 78) return line;
    line = "Source path is " + settings.sourcePath;
    return line.size() <= 78 ? line : fitText(line, 78, 36, 37);
}

}  // namespace

std::string destinationDirectory(const std::string& destPath) {
    std::string path = destPath;
    if (!path.empty() && (path.back() == '\\' || path.back() == '/')) path.pop_back();
    return path;
}

// "C:\WATCOM" becomes "C:\WATCOM\", while a bare "C:" becomes "C:.\", the current directory of
// that drive; without the dot it would name the root.
std::string destinationPathOf(const std::string& directory) {
    return directory + (!directory.empty() && directory.back() == ':' ? ".\\" : "\\");
}

void prepareDestination(Display& display, InstallSettings& settings) {
    std::string path = destinationDirectory(settings.destPath);
    dos::makeDirectory(path);
    // The access test alone decides, so a directory that already existed is accepted too.
    if (dos::testAccess(path) != dos::NoError)
        failInstallation(display, formatText("Couldn't create path '%s'", path.c_str()));
    settings.destPath = destinationPathOf(path);
}

void confirmInstallation(Display& display, InstallSettings& settings) {
    showBox(display, 4, 8, SummaryAttribute,
            {sourceLine(settings), "Destination is " + fitText(settings.destPath, 35, 15, 15),
             formatText("Existing files will %s overwritten", settings.overwrite ? "be" : "NOT be")});
    for (;;) {
        if (!isYes(firstCharacter(askQuestion(display, 11, "Do you want to continue? (y/n)  ")))) {
            throw dos::ProgramExit{1, "Installation Aborted!"};
        }
        settings.tools = firstCharacter(askQuestion(display, 11, "Do you want to install the HLM Tools? (y/n)  "));
        settings.messaging =
            firstCharacter(askQuestion(display, 11, "Do you want to install the Messaging Tools? (y/n)  "));
        settings.examples = firstCharacter(askQuestion(display, 11, "Do you want to install the Examples? (y/n)  "));

        // Drawn only after the three component questions, because each of them clears rows 11 to
        // 13. The last question sits at rows 18 to 20 and leaves this list visible; any answer but
        // yes starts again from the first question.
        dos::drawFrame(display.screen, 10, 25, 14, 55, ChoicesAttribute, dos::FrameStyle::DoubleVertical,
                       "You are installing");
        if (isYes(settings.tools)) dos::writeText(display.screen, 11, 31, "* HLM Tools", ChoicesAttribute);
        if (isYes(settings.messaging)) dos::writeText(display.screen, 12, 31, "* Message Tools", ChoicesAttribute);
        if (isYes(settings.examples)) dos::writeText(display.screen, 13, 31, "* HLM Examples", ChoicesAttribute);
        bool correct = isYes(firstCharacter(askQuestion(display, 18, "Is this correct? (y/n)  ")));
        restoreRows(display, 10, 14);
        if (correct) return;
    }
}

void runInstaller(Display& display, InstallSettings& settings) {
    drawBackground(display);
    askSourceAndDestination(display, settings);

    settings.destPath = normalisePath(settings.destPath);
    settings.sourcePath = normalisePath(settings.sourcePath);
    // copyDirectory appends the disk number directly, so "f:/kit" must become "F:\KIT\" to give
    // "F:\KIT\1". The slashes are already converted here, so one test is enough. An empty path
    // stays empty, since it stands for a diskette installation.
    if (!settings.sourcePath.empty() && settings.sourcePath.back() != '\\') settings.sourcePath += '\\';
    prepareDestination(display, settings);

    confirmInstallation(display, settings);

    for (const CopyPlanEntry& entry : copyPlan()) {
        char answer = entry.component == Component::Tools       ? settings.tools
                      : entry.component == Component::Messaging ? settings.messaging
                                                                : settings.examples;
        // Skipping an entry also skips its label check, so the user is not asked for the diskette
        // of a component that was declined.
        if (isYes(answer)) copyDirectory(display, settings, entry);
    }
    createBuildFiles(display, settings);
    throw dos::ProgramExit{0, "Installation Complete!"};
}

int runInstall(const std::vector<std::string>& arguments, dos::Console& console) {
    dos::setInterruptHandler(interruptInstallation);
    InstallSettings settings;
    settings.defaultDrive = dos::programDrive('A');
    std::string information;
    // Comes before parseCommandLine, which would reject "--version" as a drive and lead to the
    // usage text with status 1.
    if (informationRequest(arguments, information)) {
        console.out << information;
        return 0;
    }
    if (!parseCommandLine(arguments, settings)) {
        console.out << usageText;
        return 1;
    }

    dos::TextScreen screen;
    Display display{screen, [&screen] { dos::presentScreen(screen); }, dos::readScreenKey, dos::waitHundredths};
    dos::ProgramExit ending;
    dos::openTerminal(!dos::terminalHasColour());
    try {
        runInstaller(display, settings);
    } catch (const dos::ProgramExit& exit) {
        ending = exit;
    } catch (const std::exception& failure) {
        console.err << "install: " << failure.what() << "\n";
        console.err.flush();
        ending = dos::ProgramExit{1, "Installation Aborted!"};
    }
    // The screen is blanked and the terminal closed first, so that the closing message appears on
    // the ordinary console.
    dos::fillArea(screen, 0, 0, dos::ScreenRows - 1, dos::ScreenColumns - 1, ' ', 0x07);
    dos::parkCursor(screen);
    dos::presentScreen(screen);
    dos::closeTerminal();
    console.out << ending.text << "\n";
    console.out.flush();
    // Once the terminal has been opened, the status leaves by this throw; only the two early exits
    // above return a value.
    throw ending;
}

}  // namespace installer

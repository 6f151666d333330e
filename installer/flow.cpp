// The installer's run from top to bottom: the screen, the answers the command
// line left open, the destination, the confirmation dialog (which may go
// round again), the copy plan, the build files and the final message.
#include <cctype>

#include "dos/dos.h"
#include "installer/installer.h"

namespace installer {

const char versionString[] = "VeRsIoN=Orvane HLM SDK for Halvern v4.0\xE1 Beta3 - Install Utility";

const char* kitTitle() { return versionString + 8; }

void interruptInstallation() { throw InstallerExit{4, "Installation Aborted!"}; }

namespace {

char firstCharacter(const std::string& answer) { return answer.empty() ? 0 : answer[0]; }

void askSourceAndDestination(Console& console, InstallSettings& settings) {
    if (settings.askSourceDrive) {
        // Only a letter can name a drive; anything else asks again.
        for (;;) {
            std::string answer =
                askDrive(console, formatText("Enter Source Drive (Default %c:)", settings.defaultDrive));
            if (answer.empty()) {
                settings.sourceDrive = settings.defaultDrive;
                break;
            }
            if (std::isalpha(static_cast<unsigned char>(answer[0]))) {
                settings.sourceDrive = static_cast<char>(std::toupper(static_cast<unsigned char>(answer[0])));
                break;
            }
        }
    }
    if (settings.network) {
        while (settings.sourcePath.empty()) settings.sourcePath = askPath(console, "Enter Network Source Path");
    }
    if (settings.askDestination) {
        settings.destPath = askPath(console, "Enter Destination Path (Default C:\\WATCOM\\)");
        if (settings.destPath.empty()) settings.destPath = "C:\\WATCOM";
    }
}

// The summary's first line; one too wide for the screen loses its padding
// first, then the middle of the path.
std::string sourceLine(const InstallSettings& settings) {
    if (settings.sourcePath.empty()) return formatText("%16sSource drive is %c:%16s", "", settings.sourceDrive, "");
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

std::string destinationPathOf(const std::string& directory) {
    return directory + (!directory.empty() && directory.back() == ':' ? ".\\" : "\\");
}

void prepareDestination(Console& console, InstallSettings& settings) {
    std::string path = destinationDirectory(settings.destPath);
    dos::makeDirectory(path);
    if (dos::testAccess(path) != dos::NoError) failInstallation(console, formatText("Couldn't create path '%s'", path.c_str()));
    settings.destPath = destinationPathOf(path);
}

void confirmInstallation(Console& console, InstallSettings& settings) {
    showBox(console, 4, 8, SummaryAttribute,
            {sourceLine(settings), "Destination is " + fitText(settings.destPath, 35, 15, 15),
             formatText("Existing files will %s overwritten", settings.overwrite ? "be" : "NOT be")});
    for (;;) {
        if (!isYes(firstCharacter(askQuestion(console, 11, "Do you want to continue? (y/n)  ")))) {
            throw InstallerExit{1, "Installation Aborted!"};
        }
        settings.tools = firstCharacter(askQuestion(console, 11, "Do you want to install the HLM Tools? (y/n)  "));
        settings.messaging =
            firstCharacter(askQuestion(console, 11, "Do you want to install the Messaging Tools? (y/n)  "));
        settings.examples = firstCharacter(askQuestion(console, 11, "Do you want to install the Examples? (y/n)  "));

        dos::drawFrame(console.screen, 10, 25, 14, 55, ChoicesAttribute, dos::FrameStyle::DoubleVertical,
                       "You are installing");
        if (isYes(settings.tools)) dos::writeText(console.screen, 11, 31, "* HLM Tools", ChoicesAttribute);
        if (isYes(settings.messaging)) dos::writeText(console.screen, 12, 31, "* Message Tools", ChoicesAttribute);
        if (isYes(settings.examples)) dos::writeText(console.screen, 13, 31, "* HLM Examples", ChoicesAttribute);
        bool correct = isYes(firstCharacter(askQuestion(console, 18, "Is this correct? (y/n)  ")));
        restoreRows(console, 10, 14);
        if (correct) return;
    }
}

void runInstaller(Console& console, InstallSettings& settings) {
    drawBackground(console);
    askSourceAndDestination(console, settings);

    settings.destPath = normalisePath(settings.destPath);
    settings.sourcePath = normalisePath(settings.sourcePath);
    if (!settings.sourcePath.empty() && settings.sourcePath.back() != '\\') settings.sourcePath += '\\';
    prepareDestination(console, settings);

    confirmInstallation(console, settings);

    for (const CopyPlanEntry& entry : copyPlan()) {
        char answer = entry.component == Component::Tools       ? settings.tools
                      : entry.component == Component::Messaging ? settings.messaging
                                                                : settings.examples;
        if (isYes(answer)) copyDirectory(console, settings, entry);
    }
    createBuildFiles(console, settings);
    throw InstallerExit{0, "Installation Complete!"};
}

}  // namespace installer

// install: copies the kit from its five diskettes or a network directory
// into a directory of the workstation, on a full-screen text display, and
// writes MAKEINIT and the demonstration batch file. Status 0 when done (and
// after --help or --version), 1 after the usage text, an error or "no" at the first question, 4 after the
// interrupt key.
#include <cstdio>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "dos/installer_extra.h"
#include "dos/screen.h"
#include "installer/installer.h"

int main(int argc, char** argv) {
    dos::setInterruptHandler(installer::interruptInstallation);
    installer::InstallSettings settings;
    settings.defaultDrive = dos::programDrive('A');
    std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    std::string information;
    if (installer::informationRequest(arguments, information)) {
        std::fputs(information.c_str(), stdout);
        return 0;
    }
    if (!installer::parseCommandLine(arguments, settings)) {
        std::fputs(installer::usageText, stdout);
        return 1;
    }

    dos::TextScreen screen;
    installer::Console console{screen, [&screen] { dos::presentScreen(screen); }, dos::readScreenKey,
                               dos::waitHundredths};
    installer::InstallerExit ending;
    dos::openTerminal(!dos::terminalHasColour());
    try {
        installer::runInstaller(console, settings);
    } catch (const installer::InstallerExit& exit) {
        ending = exit;
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "install: %s\n", failure.what());
        ending = installer::InstallerExit{1, "Installation Aborted!"};
    }
    dos::fillArea(screen, 0, 0, dos::ScreenRows - 1, dos::ScreenColumns - 1, ' ', 0x07);
    dos::parkCursor(screen);
    dos::presentScreen(screen);
    dos::closeTerminal();
    std::fputs((ending.text + "\n").c_str(), stdout);
    std::fflush(stdout);
    return ending.status;
}

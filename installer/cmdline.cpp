// The installer's command line: the source drive, the destination and "/o",
// or "/orvanenet" for a network installation, or a request for the usage
// text; and the normalised form of a typed path.
#include <cctype>

#include "dos/dos.h"
#include "installer/installer.h"

namespace installer {

const char usageText[] =
    "usage: INSTALL sourceDrive destinationPath [/o]\n"
    "       /o is used to overwrite existing files\n";

namespace {

std::string lower(const std::string& text) {
    std::string result = text;
    for (char& c : result) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return result;
}

bool asksForHelp(const std::string& argument) {
    if (argument == "/?" || argument == "-?") return true;
    std::string start = lower(argument.substr(0, 2));
    return start == "/h" || start == "-h";
}

// In the destination's place, "/h..." that goes on with another separator
// (/home/me/kit) or names an existing directory (/home) is a host path to
// install into, not a request for help; "/h", "/help" and "/Hx" still are.
bool isHostDestination(const std::string& argument) {
    if (argument.size() < 2 || argument[0] != '/') return false;
    return argument.find_first_of("/\\", 1) != std::string::npos || dos::isDirectory(argument);
}

// A drive argument names its drive by its first character, which must be a
// letter: any other character could never match a diskette.
bool takeDrive(const std::string& argument, InstallSettings& settings) {
    if (argument.empty() || !std::isalpha(static_cast<unsigned char>(argument[0]))) return false;
    settings.sourceDrive = static_cast<char>(std::toupper(static_cast<unsigned char>(argument[0])));
    return true;
}

}  // namespace

bool informationRequest(const std::vector<std::string>& arguments, std::string& text) {
    for (const std::string& argument : arguments) {
        if (argument == "--help") {
            text = std::string(usageText) + "       --help, --version show this text or the version\n";
            return true;
        }
        if (argument == "--version") {
            // The title without its one byte outside ASCII (a code page 437
            // letter that a Linux terminal would not show).
            text.clear();
            for (const char* c = kitTitle(); *c; ++c)
                if (static_cast<unsigned char>(*c) < 0x80) text += *c;
            text += "\n";
            return true;
        }
    }
    return false;
}

bool parseCommandLine(const std::vector<std::string>& arguments, InstallSettings& settings) {
    if (arguments.size() > 3) return false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        if (i == 1 && isHostDestination(arguments[i])) continue;
        if (asksForHelp(arguments[i])) return false;
    }
    switch (arguments.size()) {
    case 0:
        settings.askSourceDrive = true;
        settings.askDestination = true;
        return true;
    case 1:
        settings.askDestination = true;
        if (lower(arguments[0]) == "/orvanenet") {
            settings.network = true;
            return true;
        }
        return takeDrive(arguments[0], settings);
    case 2: settings.destPath = arguments[1]; return takeDrive(arguments[0], settings);
    default:
        if (lower(arguments[2]) != "/o") return false;
        settings.overwrite = 1;
        settings.destPath = arguments[1];
        return takeDrive(arguments[0], settings);
    }
}

std::string normalisePath(const std::string& path) {
    std::string result = path;
    for (char& c : result) {
        c = c == '/' ? '\\' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return result;
}

}  // namespace installer

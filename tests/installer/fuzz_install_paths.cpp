// Fuzz target: the installer's command line, path normalisation and
// destination rules, fed from memory. The input is up to five texts
// separated by NUL bytes: the first four are the command line's arguments,
// all five are also taken as typed paths. Nothing touches the disk but the
// directory test of a "/h..." destination. A broken rule aborts.
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "installer/installer.h"

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

void checkFitted(const std::string& text, int width, int head, int tail) {
    std::string fitted = installer::fitText(text, width, head, tail);
    if (width != head + 5 + tail || width > 80) {
        check(fitted == "TOO_WIDE!");
        return;
    }
    check(static_cast<int>(fitted.size()) <= width);
    if (static_cast<int>(text.size()) <= width) check(fitted == text);
}

void checkPath(const std::string& typed) {
    std::string path = installer::normalisePath(typed);
    check(path.size() == typed.size());
    for (char c : path) check(c != '/' && !(c >= 'a' && c <= 'z'));
    check(installer::normalisePath(path) == path);

    std::string directory = installer::destinationDirectory(path);
    check(directory.size() + 1 >= path.size() && directory.size() <= path.size());
    std::string destPath = installer::destinationPathOf(directory);
    check(!destPath.empty() && destPath.back() == '\\');
    if (!directory.empty() && directory.back() == ':')
        check(destPath == directory + ".\\");
    else
        check(installer::destinationDirectory(destPath) == directory);

    checkFitted(destPath, 35, 15, 15);
    checkFitted(destPath + "ORVX40\\HELLO\\HELLO.C", 50, 20, 25);
    checkFitted(installer::formatText("Error %d opening %s", 13, destPath.c_str()), 78, 60, 13);

    std::string label = installer::expectedLabelText(typed);
    if (typed.size() < 9)
        check(label == typed);
    else
        check(label.size() <= 12 && label.compare(0, 8, typed, 0, 8) == 0 && label[8] == '.');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    std::vector<std::string> fields(1);
    for (std::size_t i = 0; i < size && fields.size() <= 5; ++i) {
        if (data[i] == 0)
            fields.emplace_back();
        else
            fields.back() += static_cast<char>(data[i]);
    }
    if (fields.size() > 5) fields.resize(5);

    std::vector<std::string> arguments(fields.begin(), fields.begin() + std::min<std::size_t>(fields.size(), 4));
    if (size == 0) arguments.clear();
    std::string information;
    if (installer::informationRequest(arguments, information)) check(!information.empty());

    installer::InstallSettings settings;
    bool accepted = installer::parseCommandLine(arguments, settings);
    for (const std::string& argument : arguments)
        if (argument == "/?" || argument == "-?") check(!accepted);
    if (accepted) {
        check(arguments.size() <= 3);
        check(settings.overwrite == (arguments.size() == 3 ? 1 : 0));
        check(settings.network ==
              (arguments.size() == 1 && !std::isalpha(static_cast<unsigned char>(arguments[0][0]))));
        if (!arguments.empty() && !settings.network) check(settings.sourceDrive >= 'A' && settings.sourceDrive <= 'Z');
        if (arguments.size() >= 2) check(settings.destPath == arguments[1]);
        check(settings.askDestination == (arguments.size() < 2));
        check(settings.askSourceDrive == arguments.empty());
    }

    for (const std::string& field : fields) checkPath(field);

    // Any fitting the screen could ask for, from the first three bytes.
    if (size >= 3) checkFitted(fields.back(), data[0] % 96, data[1] % 64, data[2] % 64);
    return 0;
}

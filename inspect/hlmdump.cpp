// The hlmdump program's run: options, reading the file through the platform
// layer, the report in text or JSON, and the exit status (0 consistent, 1
// problems found, 2 usage error or a file that is no module or packed file).
#include <cstring>

#include "dos/dos.h"
#include "format/module_format.h"
#include "inspect/dump.h"

#ifndef HLM_KIT_VERSION
// This must be a string literal, because the --version line joins it to the literals next to it.
#define HLM_KIT_VERSION "unknown"
#endif

namespace inspect {

namespace {

// The text has to begin with "usage:", since runHlmdump looks for that start to decide whether the
// program's name goes in front.
const char kUsage[] =
    "usage: hlmdump [--json] [--expand] FILE\n"
    "  shows and checks a module file or a packed file\n"
    "  --json     the report as a JSON document\n"
    "  --expand   expand a packed file in memory and show what it holds\n"
    "  --help     this text\n"
    "  --version  the kit's version\n"
    "exit status: 0 consistent, 1 problems found, 2 usage error or a file that is\n"
    "no module or packed file\n";

std::string errorText(int error) {
    return std::strerror(error) + std::string(" (error ") + std::to_string(error) + ")";
}

std::vector<uint8_t> readWholeFile(const std::string& name) {
    int error = 0;
    dos::File file = dos::openForRead(name, error);
    if (!file.isOpen()) throw dos::ProgramExit{2, "cannot open: " + errorText(error)};
    long size = file.seekEnd();
    if (size < 0) throw dos::ProgramExit{2, "cannot read: " + errorText(file.lastError())};
    std::vector<uint8_t> bytes(static_cast<std::size_t>(size));
    // A read that delivers fewer bytes than the size found above counts as a failure, and
    // dos::IoError stands in when the file has left no error code. An empty file skips the read
    // and gives an empty vector.
    if (size > 0 && file.readAt(0, bytes.data(), bytes.size()) != size)
        throw dos::ProgramExit{2, "cannot read: " + errorText(file.lastError() ? file.lastError() : int(dos::IoError))};
    return bytes;
}

// A file name as the one-line error shows it: control bytes become '?'.
std::string printable(std::string text) {
    // The cast keeps bytes from 0x80 up from looking negative, and so below 0x20, where char is
    // signed. "a\nb" becomes "a?b".
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    return text;
}

}  // namespace

int runHlmdump(const std::vector<std::string>& args, dos::Console& console) {
    std::string fileName;
    bool reading = false;  // errors from here on are about the file
    try {
        Options options;
        // These two options are looked for in a pass of their own so that they win wherever they
        // stand: "--other --help" prints the usage and returns 0 instead of refusing the first
        // option.
        for (const std::string& arg : args) {
            if (arg == "--help" || arg == "-h") {
                console.out << kUsage;
                return 0;
            }
            if (arg == "--version") {
                console.out << "hlmdump (hlmkit) " HLM_KIT_VERSION "\n";
                return 0;
            }
        }
        for (const std::string& arg : args) {
            // A lone "-" is too short to be an option and is taken as a file name.
            if (arg == "--json")
                options.json = true;
            else if (arg == "--expand")
                options.expand = true;
            else if (arg.size() > 1 && arg[0] == '-')
                throw dos::ProgramExit{2, "unknown option " + arg + "\n" + kUsage};
            else if (!fileName.empty())
                throw dos::ProgramExit{2, std::string("more than one file named\n") + kUsage};
            else
                fileName = arg;
        }
        if (fileName.empty()) throw dos::ProgramExit{2, kUsage};
        reading = true;
        std::vector<uint8_t> bytes = readWholeFile(fileName);
        Dump dump = readFile(fileName, bytes.data(), bytes.size(), options);
        console.out << (options.json ? writeJson(dump) : writeText(dump));
        return statusOf(dump);
    } catch (const dos::ProgramExit& exit) {
        std::string message = exit.text;
        if (reading) message = printable(fileName) + ": " + message;
        // Bare usage text goes out as it is, while "unknown option ..." gets the program's name in
        // front. An empty text would get it too, so back() below has a character to look at.
        if (message.rfind("usage:", 0) != 0) message = "hlmdump: " + message;
        if (message.back() != '\n') message += '\n';
        console.err << message;
        // The message is already printed; the exit is thrown on so that the caller can end the
        // program with its status.
        throw;
    }
}

}  // namespace inspect

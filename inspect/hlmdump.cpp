// The hlmdump program's run: options, reading the file through the platform
// layer, the report in text or JSON, and the exit status (0 consistent, 1
// problems found, 2 usage error or a file that is no module or packed file).
#include "format/module_format.h"
#include "dos/dos.h"
#include "inspect/dump.h"

namespace inspect {

namespace {

const char kUsage[] =
    "usage: hlmdump [--json] [--expand] FILE\n"
    "  shows and checks a module file or a packed file\n"
    "  --json    the report as a JSON document\n"
    "  --expand  expand a packed file in memory and show what it holds\n";

std::vector<uint8_t> readWholeFile(const std::string& name) {
    int error = 0;
    dos::File file = dos::openForRead(name, error);
    if (!file.isOpen()) throw DumpExit{2, "cannot open " + name + " (error " + std::to_string(error) + ")"};
    long size = file.seekEnd();
    if (size < 0) throw DumpExit{2, "cannot read " + name};
    std::vector<uint8_t> bytes(static_cast<std::size_t>(size));
    if (size > 0 && file.readAt(0, bytes.data(), bytes.size()) != size) throw DumpExit{2, "cannot read " + name};
    return bytes;
}

}  // namespace

int runHlmdump(const std::vector<std::string>& args, std::string& out, std::string& err) {
    try {
        Options options;
        std::string fileName;
        for (const std::string& arg : args) {
            if (arg == "--json") options.json = true;
            else if (arg == "--expand") options.expand = true;
            else if (arg.size() > 1 && arg[0] == '-') throw DumpExit{2, "unknown option " + arg + "\n" + kUsage};
            else if (!fileName.empty()) throw DumpExit{2, std::string("more than one file named\n") + kUsage};
            else fileName = arg;
        }
        if (fileName.empty()) throw DumpExit{2, kUsage};
        std::vector<uint8_t> bytes = readWholeFile(fileName);
        Dump dump = readFile(fileName, bytes.data(), bytes.size(), options);
        out += options.json ? writeJson(dump) : writeText(dump);
        return statusOf(dump);
    } catch (const DumpExit& exit) {
        std::string message = exit.message;
        if (message.rfind("usage:", 0) != 0) message = "hlmdump: " + message;
        if (message.back() != '\n') message += '\n';
        err += message;
        return exit.status;
    }
}

}  // namespace inspect

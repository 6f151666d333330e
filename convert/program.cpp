// omfconv's run: the arguments, reading the input, converting it and putting
// the result in place through a temporary file, so a failed run leaves OUT as
// it was; IN and OUT may be the same file.
#include "convert/program.h"

#include <new>

#include "convert/convert.h"
#include "convert/files.h"

#ifndef HLM_KIT_VERSION
#define HLM_KIT_VERSION "unknown"
#endif

namespace convert {

namespace {

const char kUsage[] =
    "usage: omfconv IN OUT\n"
    "  Converts IN (an ELF32 i386 relocatable object from gcc -m32 -c or clang -m32 -c,\n"
    "  or an OMF object with 32-bit record types, such as nasm -f obj writes)\n"
    "  into the 386 OMF form that hlmlink reads, and writes it to OUT.\n"
    "  omfconv --name NAME IN OUT  the same, with IN called NAME in the messages\n"
    "                     (hlmcc names the source file it compiled into IN)\n"
    "  omfconv --help     shows this text\n"
    "  omfconv --version  shows the kit's version\n";

// Names taken from a damaged input may hold any byte; the message stays one
// printable line.
std::string printable(std::string text) {
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    return text;
}

std::string line(const std::string& file, const std::string& what) {
    return "omfconv: " + printable(file) + ": " + printable(what) + "\n";
}

}  // namespace

int runOmfconv(const std::vector<std::string>& args, dos::Console& console) {
    for (const std::string& arg : args) {
        if (arg == "--help" || arg == "-h") {
            console.out << kUsage;
            return dos::outputFailed(console) ? 1 : 0;
        }
        if (arg == "--version") {
            console.out << "omfconv (hlmkit) " HLM_KIT_VERSION "\n";
            return dos::outputFailed(console) ? 1 : 0;
        }
    }
    // --name NAME: the messages about IN name NAME instead, as a driver that
    // converts its own temporary wants its user's source named.
    std::size_t first = 0;
    std::string name;
    if (!args.empty() && args[0] == "--name") {
        if (args.size() < 2 || args[1].empty()) {
            console.err << kUsage;
            throw dos::ProgramExit{2};
        }
        name = args[1];
        first = 2;
    }
    if (args.size() - first != 2 || args[first].empty() || args[first + 1].empty()) {
        console.err << kUsage;
        throw dos::ProgramExit{2};
    }
    const std::string& in = args[first];
    const std::string& output = args[first + 1];
    if (name.empty()) name = in;
    std::string current = name;  // the file the next error is about
    try {
        Bytes input = readWholeFile(in);
        std::vector<std::string> warnings;
        Bytes converted = convertObject(input, baseName(in), &warnings);
        for (const std::string& warning : warnings) console.err << line(name, warning);
        current = output;
        replaceFile(output, converted);
    } catch (const dos::ProgramExit& refusal) {
        console.err << line(current, refusal.text);
        throw;
    } catch (const std::bad_alloc&) {
        console.err << line(current, "out of memory");
        throw dos::ProgramExit{1};
    }
    return 0;
}

}  // namespace convert

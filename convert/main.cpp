// omfconv IN OUT: converts one object file into the 386 OMF form the module
// linker reads. The result is written under a temporary name beside OUT and
// renamed into place, so a failed run leaves OUT as it was; IN and OUT may be
// the same file. Errors: "omfconv: <file>: <what>" on stderr, exit 1; usage
// text for wrong arguments, exit 2.
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "convert/convert.h"
#include "convert/files.h"

// Names taken from a damaged input may hold any byte; the message stays one
// printable line.
static std::string printable(std::string text) {
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    return text;
}

int main(int argc, char** argv) {
    if (argc != 3 || argv[1][0] == '\0' || argv[2][0] == '\0') {
        std::fputs("usage: omfconv IN OUT\n"
                   "  Converts IN (an ELF32 i386 relocatable object from gcc -m32 -c or clang -m32 -c,\n"
                   "  or an OMF object with 32-bit record types, such as nasm -f obj writes)\n"
                   "  into the 386 OMF form that hlmlink reads, and writes it to OUT.\n",
                   stderr);
        return 2;
    }
    std::string in = argv[1], out = argv[2];
    std::string current = in;  // the file the next error is about
    try {
        convert::Bytes input = convert::readWholeFile(in);
        std::vector<std::string> warnings;
        convert::Bytes output = convert::convertObject(input, convert::baseName(in), &warnings);
        for (const std::string& warning : warnings)
            std::fprintf(stderr, "omfconv: %s: %s\n", printable(in).c_str(), printable(warning).c_str());
        current = out;
        convert::replaceFile(out, output);
    } catch (const convert::ConvertError& error) {
        std::fprintf(stderr, "omfconv: %s: %s\n", printable(current).c_str(), printable(error.what).c_str());
        return 1;
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "omfconv: %s: out of memory\n", current.c_str());
        return 1;
    }
    return 0;
}

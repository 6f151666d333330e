// The usage text, shown for "?", for no argument at all and after every
// error message. It pauses once in the middle, on the error stream, so the
// first half can be read on a 25-line screen. --help shows the same lines
// without the pause and ends the run with status 0, as Linux tools do.
#include <ostream>

#include "makegen/generator.h"

namespace makegen {

namespace {

// "%c" in these lines stands for the switch character.
const char* const firstHalf[] = {
    "\nusage: GMF386 ProgName [%c? %cc<eims> %ci<admnst> %cf<name> %cl<dir>\n",
    "                       [%cn<mprs> %co<bcdhmsux> %cp %cs# %cx %cz]\n",
    "\t%c?  - displays this help information\n",
    "\t%cc  - specify additional objects, imports, exports and modules\n",
    // "<sp" "ec>" is the usage text's own placeholder for a file name or list
    // (literal pieces joined by the compiler; the printed bytes are unchanged).
    "\t\te<sp"
    "ec> - Export file\n",
    "\t\ti<file> - Import file\n",
    "\t\tm<sp"
    "ec> - Module dependency\n",
    "\t\ts<file> - Source file\n",
    "\t%ci  - include import statement for ...\n",
    "\t\ta - SERIO symbols\n",
    "\t\td - HDS (Directory Services) symbols\n",
    "\t\tm - Numerix symbols\n",
    "\t\tn - SCRKIT symbols\n",
    "\t\ts - BSD (Sockets) symbols\n",
    "\t\tt - TRANZ symbols\n",
    "\t%cf<name> - specify name of output file.  default: MAKEFILE\n",
    "\t%cl<dir> - specify additional INC386 directories\n",
    "\t%cn  - HLM option ...\n",
    "\t\tm - Load Multiple\n",
    "\t\tp - PseudoPreemption\n",
    "\t\tr - ReEntrant\n",
    "\t\ts - Synchronize\n",
};

const char* const secondHalf[] = {
    "\t%co - Other option ...\n",
    "\t\tb<path> - shareliB path\n",
    "\t\tc<api>  - Check function\n",
    "\t\td<path> - xDc data path\n",
    "\t\th<file> - Help file\n",
    "\t\tm<file> - Message file\n",
    "\t\ts<api>  - Start function\n",
    "\t\tu<file> - cUstom file\n",
    "\t\tx<api>  - eXit function\n",
    "\t%cp  - run HLMPack after linking\n",
    "\t%cs# - set stack to '#' KBytes\n",
    "\t%cx  - no default screen for HLM\n",
    "\t%cz  - generate HLMLINKx version of def file\n",
    "default: 8K stack, WLink format, CoreLib import only\n",
};

void writeLine(std::ostream& out, const char* line, char switchChar) {
    for (const char* p = line; *p; ++p) {
        if (p[0] == '%' && p[1] == 'c') {
            out << switchChar;
            ++p;
        } else {
            out << *p;
        }
    }
}

}  // namespace

void printUsage(const GeneratorSettings& settings, dos::Console& console) {
    for (const char* line : firstHalf) writeLine(console.out, line, settings.switchChar);
    console.err << "<Press any key to continue>\r";
    console.out.flush();
    console.err.flush();
    console.readKey();
    console.err << "                           \r";
    for (const char* line : secondHalf) writeLine(console.out, line, settings.switchChar);
    console.out.flush();
    console.err.flush();
    throw dos::ProgramExit{1};
}

void printHelp(const GeneratorSettings& settings, dos::Console& console) {
    for (const char* line : firstHalf) writeLine(console.out, line, settings.switchChar);
    for (const char* line : secondHalf) writeLine(console.out, line, settings.switchChar);
    console.out << "\t--help, --version - this text, the program's version\n";
    console.out.flush();
    throw dos::ProgramExit{0};
}

void printVersion(dos::Console& console) {
    console.out << versionText() << "\n";
    console.out.flush();
    throw dos::ProgramExit{0};
}

}  // namespace makegen

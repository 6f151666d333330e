// The makefile generator's records and entry points.
//
// A run reads the environment and the arguments into one GeneratorSettings
// record (cmdline.cpp), then writes one make file for wmake from it
// (writer.cpp). Console texts go to the Console's two streams byte for byte
// ("\n" is one line feed); only the make file stores each line end as CR LF.
// Every way of ending the run early throws dos::ProgramExit, which main
// catches.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "dos/console.h"

namespace makegen {

// The text the executable carries behind its version marker; the make file
// header quotes the part after the equals sign.
extern const char versionMarker[];
const char* versionText();  // "GMF386 v2.01"

enum class LinkStyle { WLink, HLMLINKx };

// What a module option's directive form takes as its one argument.
enum class FormArgument { None, Value, StackNumber };

// One row of the module option table: the key names the make macro
// "hlm_<key>"; each link style has its own directive form.
struct ModuleOption {
    std::string key;
    bool enabled = false;
    std::string value;
    const char* wlinkForm = "";
    const char* hlmlinkForm = "";
    FormArgument argument = FormArgument::None;
};

// Positions in the module option table, which is also the output order.
enum OptionIndex {
    OptType,
    OptName,
    OptScreen,
    OptThread,
    OptStack,
    OptHlmver,
    OptCheck,
    OptMessage,
    OptHelp,
    OptMulti,
    OptReentrant,
    OptCustom,
    OptStart,
    OptExit,
    OptSynchronize,
    OptPseudo,
    OptSharelib,
    OptXdcdata,
    OptCopyright,
    OptionCount
};

// An ordered list of texts; entries are only ever appended.
using NameList = std::vector<std::string>;

struct GeneratorSettings {
    char switchChar = '/';
    std::string programName = "NoName";
    std::string makefileName = "MAKEFILE";
    std::string screenName = "$(program)";
    LinkStyle linkStyle = LinkStyle::WLink;
    std::string directiveExtension = "LNK";
    bool packAfterLinking = false;
    std::string stackText = "8";
    std::string includeDirectories;
    std::optional<std::string> compileOptions;  // CCF386 at start
    std::optional<std::string> versionSource;   // GMFVER at start
    bool silent = false;                        // SILENT at start
    std::vector<ModuleOption> options;          // OptionCount entries, table order
    NameList objlst, import, exportList, module;
};

// The environment variables the generator reads once at start. A variable
// set to the empty text counts as absent, as on DOS, where "SET NAME="
// removes the variable.
struct GeneratorEnvironment {
    std::optional<std::string> switchar{}, gmf386{}, ccf386{}, gmfver{}, silent{};
};

// Settings with every field at its start value and the option table filled.
GeneratorSettings initialSettings();

GeneratorEnvironment readGeneratorEnvironment();

// Reads the environment values and the arguments (without the program's own
// name) into the settings, including the finishing steps. Throws
// dos::ProgramExit after the usage text on any error.
void parseCommandLine(GeneratorSettings& settings, const std::vector<std::string>& arguments,
                      const GeneratorEnvironment& environment, dos::Console& console);

// Writes the usage text with its pause, then throws dos::ProgramExit{1}.
[[noreturn]] void printUsage(const GeneratorSettings& settings, dos::Console& console);

// --help (or -h): the usage text without its pause, then dos::ProgramExit{0}.
[[noreturn]] void printHelp(const GeneratorSettings& settings, dos::Console& console);
// --version: the version text on a line, then dos::ProgramExit{0}.
[[noreturn]] void printVersion(dos::Console& console);

// The list operations; each returns 0, or 1 when an entry could not be stored.
int addFileSpec(NameList& list, const std::string& name, const std::string& defaultExtension);
int addWildcardSpec(NameList& list, const std::string& pattern, const std::optional<std::string>& extension);
int addLiteral(NameList& list, const std::string& text);

// The stack text as the number the make file writes for the link style.
long long stackNumber(const std::string& stackText, LinkStyle style);

// "Mon Jul 01 09:05:07 1991" from the parts of a local date and time.
std::string formatMakefileDate(int year, int month, int day, int dayOfWeek, int hour, int minute, int second);

// Appends one name list as a macro definition ("\n" line ends).
void writeListMacro(std::string& text, const NameList& list, const std::string& macroName);

// The whole make file with "\n" line ends, for the given date text.
std::string renderMakefile(const GeneratorSettings& settings, const std::string& dateText);

// Writes the make file with CR LF line ends under a temporary name and
// renames it into place, with the progress texts. A GNU make "Makefile" or
// "makefile" under the make file's name (another spelling) is kept and the
// make file written beside it, with one more console line saying so.
// Throws dos::ProgramExit{1} when it cannot be created, written or put in place.
void writeMakefile(const GeneratorSettings& settings, dos::Console& console);

// The whole run: the environment and the arguments (without the program's own
// name), then the make file. Returns 0; every other end throws dos::ProgramExit.
int runGenerator(const std::vector<std::string>& arguments, dos::Console& console);

}  // namespace makegen

// The linker's spine: takes the command argument, sets up the run state and
// runs the phases in their fixed order (definition file, checks, output
// creation, pass one, default entry points, link pass, image and module data
// writing, map file), then turns the counted diagnostics into the exit status.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <new>
#include <system_error>
#include <thread>

#include "dos/names.h"
#include "linker/link.h"

namespace linker {

namespace {

bool isSkippedCharacter(char c) { return static_cast<unsigned char>(c) >= 1 && static_cast<unsigned char>(c) <= 32; }

// A default entry point: the name stays as given, or becomes `name` when a
// symbol of that name exists in any state; otherwise the run ends.
void defaultProcedure(LinkRun& run, std::string& procedure, const char* name, Msg message) {
    if (!procedure.empty()) return;
    if (!findSymbol(run, name)) report(run, message);
    procedure = name;
}

// Makes the symbol index again on a thread of its own (joined when done
// with, also when a report ends the run first); the host's lack of memory
// for it ends the run as anywhere else.
struct IndexRestorer {
    std::thread thread;
    bool failed = false;
    void start(LinkRun& run) {
        try {
            thread = std::thread([this, &run] {
                try {
                    restoreSymbolIndex(run);
                } catch (...) {
                    failed = true;
                }
            });
        } catch (const std::system_error&) {
            restoreSymbolIndex(run);
        }
    }
    void finish(LinkRun&) {
        if (thread.joinable()) thread.join();
        if (failed) throw std::bad_alloc();
    }
    ~IndexRestorer() {
        if (thread.joinable()) thread.join();
    }
};

// Ends the run early after a phase gave up: the output file, if created, is
// half-written and must not stay behind.
[[noreturn]] void giveUp(LinkRun& run) {
    deleteOutputFile(run);
    throw dos::ProgramExit{run.exitStatus};
}

}  // namespace

std::string commandArgument(char buildLetter, const std::vector<std::string>& arguments) {
    std::string argument;
    if (buildLetter == 'P') {
        for (std::size_t i = 0; i < arguments.size(); ++i) {
            if (i) argument += ' ';
            argument += arguments[i];
        }
    } else if (!arguments.empty()) {
        argument = arguments[0];
    }
    if (argument.size() > 127) argument.resize(127);
    return argument;
}

void setDefaultExtension(std::string& path, const char* extension, bool replace) {
    path = dos::upperCase(dos::withDefaultExtension(path, extension, replace));
}

const char* moduleTypeExtension(uint32_t moduleType) {
    switch (moduleType) {
    case 1: return ".LAN";
    case 2: return ".DSK";
    case 3: return ".NAM";
    case 5: return ".MSL";
    case 8: return ".HAM";
    case 9: return ".CDM";
    default: return ".HLM";
    }
}

bool dateFromEpoch(std::string_view seconds, uint32_t& year, uint32_t& month, uint32_t& day) {
    if (seconds.empty() || seconds.size() > 18) return false;
    int64_t value = 0;
    for (char c : seconds) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    // Days since 1970-01-01 to a civil date (proleptic Gregorian, UTC).
    int64_t days = value / 86400 + 719468;
    int64_t era = days / 146097;
    int64_t dayOfEra = days - era * 146097;
    int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    int64_t shiftedMonth = (5 * dayOfYear + 2) / 153;
    day = uint32_t(dayOfYear - (153 * shiftedMonth + 2) / 5 + 1);
    month = uint32_t(shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9);
    year = uint32_t(yearOfEra + era * 400 + (month <= 2 ? 1 : 0));
    return true;
}

void readTodayDate(LinkRun& run) {
    // A reproducible build names its date in SOURCE_DATE_EPOCH (seconds
    // since 1970, UTC); a value that is no such number is not used.
    if (dateFromEpoch(dos::getEnvironment("SOURCE_DATE_EPOCH"), run.versionYear, run.versionMonth, run.versionDay))
        return;
    dos::SystemDateTime today = dos::now();
    run.versionYear = uint32_t(today.year);
    run.versionMonth = uint32_t(today.month);
    run.versionDay = uint32_t(today.day);
}

InformationRequest informationRequest(char buildLetter, const std::vector<std::string>& arguments) {
    // The R build names its file with the first argument only, the P build
    // with every word of the command tail.
    std::size_t words = buildLetter == 'P' ? arguments.size() : std::min<std::size_t>(arguments.size(), 1);
    for (std::size_t i = 0; i < words; ++i) {
        if (arguments[i] == "--help") return InformationRequest::Help;
        if (arguments[i] == "--version") return InformationRequest::Version;
    }
    return InformationRequest::None;
}

void showInformation(LinkRun& run, InformationRequest request, const std::string& programName) {
    std::string version = messageText(Msg::Banner);
    version[version.size() - 4] = run.buildLetter;
    version = version.substr(2, version.size() - 5);  // without the line ends and the last blank
    if (request == InformationRequest::Version) {
        consolePrint(run, "%s\n", {version});
        return;
    }
    consolePrint(run,
                 "Usage: %s DEFFILE\n"
                 "       %s --help | --version\n"
                 "\n"
                 "%s.\n"
                 "Reads DEFFILE (\".DEF\" added when it has no extension) and links the\n"
                 "module it describes from 386 object files; writes the module and, with\n"
                 "MAP or FULLMAP, a map file.\n"
                 "\n"
                 "Files that the definition file names (INPUT objects, @ list files, IMPORT\n"
                 "and EXPORT list files, CUSTOM, MESSAGES, HELP, SHARELIB and XDCDATA files)\n"
                 "are taken as written; one not found so is looked for in the definition\n"
                 "file's directory, then in each directory of HLM_PATH (separated by ':'),\n"
                 "then in the installed kit's runtime directory.\n"
                 "\n"
                 "Environment:\n"
                 "  HLM_PATH           directories searched for the files above\n"
                 "  SOURCE_DATE_EPOCH  the module's date (seconds since 1970, UTC) when DATE\n"
                 "                     is not given\n"
                 "  HLM_MEMORY_LIMIT   a byte budget for the linker's storage\n"
                 "\n"
                 "Run without arguments for the definition file's commands.\n",
                 {programName, programName, version});
}

int runLinker(LinkRun& run, const std::string& commandLine) {
    // The argument without its leading control characters and blanks; the
    // banner; with no argument, the usage text (which ends the run).
    std::size_t first = 0;
    while (first < commandLine.size() && isSkippedCharacter(commandLine[first])) ++first;
    std::string argument = commandLine.substr(first);

    std::string banner = messageText(Msg::Banner);
    banner[banner.size() - 4] = run.buildLetter;  // "... 2.71 R \r\n"
    consoleWrite(run, banner);
    if (argument.empty()) showUsage(run);

    // A fresh run state: the module dated today (or
    // by SOURCE_DATE_EPOCH), the storage and its first page buffer.
    argument = dos::upperCase(argument);
    readTodayDate(run);
    startStorage(run);

    // The definition file (".DEF" when the name has no extension) and the
    // list files it names fill the run state and the name lists.
    run.definitionPath = argument;
    setDefaultExtension(run.definitionPath, ".DEF", false);
    if (!parseDefinitionFile(run, run.definitionPath)) giveUp(run);

    // What a module needs before anything is written: an output name (which
    // takes the module type's extension), input files and a description.
    if (run.outputPath.empty()) report(run, Msg::NoOutputFile);
    setDefaultExtension(run.outputPath, moduleTypeExtension(run.header.moduleType), true);
    if (!run.inputFiles) report(run, Msg::NoInputFiles);
    if (run.description.empty()) report(run, Msg::NoDescription);

    // The module's output; from here on a FATAL report removes it.
    consolePrint(run, messageText(Msg::Linking), {run.outputPath});
    createOutputFile(run);

    // Pass one reads every object file's definitions into the link tables and
    // ends with the segment placement, the header area and symbol resolution.
    if (run.verbose) consoleWrite(run, "\r\nBuilding Link Tables\r\n");
    if (!readObjectModules(run)) giveUp(run);

    // Start and exit procedures default to _Prelude and _Stop when a symbol
    // of that name exists.
    defaultProcedure(run, run.startName, "_Prelude", Msg::NoStartProcedure);
    defaultProcedure(run, run.exitName, "_Stop", Msg::NoExitProcedure);

    // The link pass keeps the data records and applies the fix-ups; then the
    // images, the tables and the copied blocks are written, the header last.
    // Without a budget the symbol index is set aside meanwhile and made again
    // on a thread of its own while the relocation and import tables are
    // written (the export table is the next to look names up).
    bool indexAside = run.storage.budget.limit == SIZE_MAX && readAheadThreads(run) > 0;
    if (indexAside) setSymbolIndexAside(run);
    if (run.verbose) consoleWrite(run, "Linking\r\n");
    runLinkPass(run);
    if (run.verbose) consoleWrite(run, "Writing EXE\r\n");
    flushDataRecords(run);
    IndexRestorer restorer;
    if (indexAside) restorer.start(run);
    if (run.verbose) consoleWrite(run, "Writing HLM Stuff\r\n");
    writeRelocationTable(run);
    writeImportTable(run);
    restorer.finish(run);
    writeExportTable(run);
    writeAutoLoadTable(run);
    copyCustomData(run);
    writeDebugRecords(run);
    copyMessageFile(run);
    copyHelpFile(run);
    copySharedModule(run);
    copyXdcData(run);
    completeHeader(run);
    closeOutputFile(run);

    // The map file, when asked for (named after the module unless given).
    if (run.mapWanted) {
        if (run.verbose) consoleWrite(run, "Writing Map File\r\n");
        if (run.mapPath.empty()) {
            run.mapPath = run.outputPath;
            setDefaultExtension(run.mapPath, ".MAP", true);
        }
        writeMapFile(run);
    }

    // The summary of the counted problems and the exit status: a link with
    // errors leaves no module.
    if (run.errorCount || run.warningCount) {
        consolePrint(run, messageText(Msg::Summary), {run.errorCount, run.warningCount});
        if (run.errorCount) {
            run.exitStatus = 100;
            deleteOutputFile(run);
        } else {
            run.exitStatus = 1;
        }
    }
    if (run.verbose) consoleWrite(run, "Done\r\n");
    return run.exitStatus;
}

namespace {

// The run state of the program's link. It is not taken apart when the link
// ends: the process ends right after, and giving back a large link's
// records one by one would only cost time. It stays reachable from here
// (so no leak checker counts it), and a further call frees the one before.
LinkRun& freshProgramRun() {
    static LinkRun* kept = nullptr;
    delete kept;
    kept = nullptr;
    kept = new LinkRun;
    return *kept;
}

}  // namespace

int runLinkerProgram(const std::vector<std::string>& arguments, const std::string& programPath, char buildLetter,
                     dos::Console& console) {
    LinkRun& run = freshProgramRun();
    run.buildLetter = buildLetter;
    run.console = &console;
    std::string limit = dos::getEnvironment("HLM_MEMORY_LIMIT");
    if (!limit.empty()) run.storage.budget.limit = std::strtoull(limit.c_str(), nullptr, 10);
    InformationRequest request = informationRequest(run.buildLetter, arguments);
    if (request != InformationRequest::None) {
        std::string program = programPath;
        std::size_t slash = program.rfind('/');
        if (slash != std::string::npos) program.erase(0, slash + 1);
        showInformation(run, request, program);
        return 0;
    }
    try {
        return runLinker(run, commandArgument(run.buildLetter, arguments));
    } catch (const std::bad_alloc&) {
        // The host ran out of memory outside the budgeted storage: the same
        // fatal end as an exhausted budget (the output file is deleted).
        report(run, Msg::CantAllocate, {0});
    }
    throw dos::ProgramExit{2};  // not reached: a FATAL report throws
}

}  // namespace linker

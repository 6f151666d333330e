// The numbered message table and the one reporter of the linker: every
// diagnostic is printed with its severity prefix, counted, and a fatal one
// deletes the output file and ends the run through LinkExit. Also the usage
// text, the key-press pause and the two file-opening routines.
#include <cstdio>

#include "linker/link.h"

namespace linker {

namespace {

const char* const kMessages[kMessageCount] = {
    /*   0 */ "\r\nOrvane Halvern Loadable Module Linker, Version 2.71 R \r\n",
    /*   1 */ "Can't open file %s (error = %d).",
    /*   2 */ "Unable to allocate %u bytes of memory.",
    /*   3 */ "Problem reading file %s (error = %d).",
    /*   4 */ "Unknown object record type %d.\r\n\t%s(%s) %lXh",
    /*   5 */ "Bad combine type %d in SEGDEF %s.\r\n\t%s(%s) %lXh",
    /*   6 */ "Public %s multiply defined.\r\n\t%s(%s) %lXh",
    /*   7 */ "Bad alignment %d for segment %s.\r\n\t%s(%s) %lXh",
    /*   8 */ "Unresolved external %s.",
    /*   9 */ "Invalid object record length %u.\r\n\t%s(%s) %lXh",
    /*  10 */ "Object record of type %d ends inside a field.\r\n\t%s(%s) %lXh",
    /*  11 */ "Index %u is outside the %s table.\r\n\t%s(%s) %lXh",
    /*  12 */ "Bad frame method %d in FIXUPP.\r\n\t%s(%s) %lXh  %s.",
    /*  13 */ "Relative fixup at %04X:%04X out of range.  %s(%s) %lXh  %s.",
    /*  14 */ "Relative fixup at %04X:%04X exceeds field width.  %s(%s) %lXh  %s.",
    /*  15 */ "Bad relative fixup mode %d.\r\n\t%s(%s) %lXh  %s.",
    /*  16 */ "FIXUPP record before any data record.\r\n\t%s(%s) %lXh",
    /*  17 */ "Fixup field at offset %u runs past the data record.\r\n\t%s(%s) %lXh  %s.",
    /*  18 */ "WARNING: ",
    /*  19 */ "ERROR: ",
    /*  20 */ "Usage:\thlmlink <def file name>",
    /*  21 */ "Type",
    /*  22 */ "\r\nData Segment Table\r\nStart    Length                   Name                 Class\r\n",
    /*  23 */ "\r\nGroups\r\n",
    /*  24 */ "\r\nPublics By Address\r\n",
    /*  25 */ "\r\nPublics By Name\r\n",
    /*  26 */ "\r\nModule %s(%s)\r\n",
    /*  27 */ "  Segments:\r\n",
    /*  28 */ "  Groups:\r\n",
    /*  29 */ "  Externals:\r\n",
    /*  30 */ "\r\nRelocation Items\r\n",
    /*  31 */ "UNDEFINED",
    /*  32 */ "ABS  ",
    /*  33 */ "BYTE ",
    /*  34 */ "WORD ",
    /*  35 */ "PARA ",
    /*  36 */ "PAGE ",
    /*  37 */ "PRIVATE",
    /*  38 */ "PUBLIC ",
    /*  39 */ "STACK  ",
    /*  40 */ "COMMON ",
    /*  41 */ "Bad iterated data record in segment %s.\r\n\t%s(%s) %lXh",
    /*  42 */ "The header area needs %u bytes; at most %u fit.",
    /*  43 */ "Problem writing file %s (Error = %d).",
    /*  44 */ "\r\n%d Error(s).\r\n%d Warning(s).\r\n",
    /*  45 */ "File %s is shorter than its contents claim.",
    /*  46 */ "Data record runs past the end of segment %s.\r\n\t%s(%s) %lXh",
    /*  47 */ "Image of %lu bytes is larger than a module image can be.",
    /*  48 */ "",
    /*  49 */ "",
    /*  50 */ "FATAL: ",
    /*  51 */ "Can't close file %s (Error = %d)",
    /*  52 */ "Invalid absolute segment declaration %s.\r\n\t%s(%s) %lXh",
    /*  53 */ "Module %s is not a 386 object module.",
    /*  54 */ "Attempt to do a self relative fixup from frame %u to frame %u\r\n\t%s(%s) %lXh  %s.",
    /*  55 */ "Attempt to do a fixup to an invalid target frame (target type %d)\r\n\t%s(%s) %lXh",
    /*  56 */ "Bad fixup locus %u\r\n\t%s(%s) %lXh  %s.",
    /*  57 */ "No output file name was specified.",
    /*  58 */ "No input file names were specified.",
    /*  59 */ "Unexpected input \"%s\" was found in file %s.",
    /*  60 */ "The string \"%s\" in the file %s is too long.",
    /*  61 */ "Multiple output files were specified in the file %s.",
    /*  62 */ "Missing expected input following %s in the file %s.",
    /*  63 */ "",
    /*  64 */ "The loadable extension description string in file %s is too long.",
    /*  65 */ "The procedure name \"%s\" in the file %s is too long.",
    /*  66 */ "Group %s contains segments of both data and code type.",
    /*  67 */ "A MODEND record specified a starting procedure address in %s(%s).",
    /*  68 */ "Invalid self relative fixup target type %d.\r\n\t%s(%s) %lXh  %s.",
    /*  69 */ "Attempt to do an absolute fixup with frame type %d.\r\n\t%s(%s) %lXh  %s.",
    /*  70 */ "DATA",
    /*  71 */ "CODE",
    /*  72 */ "Code Segment Table\r\nStart    Length                   Name                 Class\r\n",
    /*  73 */ "IMPORTED",
    /*  74 */ "ABS ",
    /*  75 */ "DWORD",
    /*  76 */ "4K   ",
    /*  77 */ "\r\nImport Items\r\n",
    /*  78 */ "(Not Referenced)",
    /*  79 */ "Relative Fixup",
    /*  80 */ "Absolute Fixup",
    /*  81 */ "No exit procedure name was specified.",
    /*  82 */ "No start procedure name was specified.",
    /*  83 */ "The start procedure %s is not in the code image.",
    /*  84 */ "The start procedure %s is unresolved.",
    /*  85 */ "The exit procedure %s is not in the code image.",
    /*  86 */ "The exit procedure %s is unresolved.",
    /*  87 */ "No module description was given.",
    /*  88 */ "\r\nExport Items\r\n",
    /*  89 */ "UNRESOLVED",
    /*  90 */ "          %u relocation items\r\n",
    /*  91 */ "Export %s is unresolved",
    /*  92 */ "          %u export items\r\n",
    /*  93 */ "          %u import items\r\n",
    /*  94 */ "Bad relative fixup mode to imported external. Mode=%d (should be a dword fixup)\r\n\t%s(%s) %lXh  %s.",
    /*  95 */ "Multiple custom data files were specified in the file %s.",
    /*  96 */ "The check unload procedure %s is unresolved.",
    /*  97 */ "The check unload procedure %s is not in the code image.",
    /*  98 */ "\r\nDependent on the following modules being pre-loaded\r\n",
    /*  99 */ "          %u module dependencies\r\n",
    /* 100 */ "Map file for module: %s\r\n\r\n",
    /* 101 */ "Start procedure: %s\r\n",
    /* 102 */ "Exit procedure: %s\r\n",
    /* 103 */ "Check unload status procedure: %s\r\n",
    /* 104 */ "There is no procedure to check the module's unload status.\r\n",
    /* 105 */ "Attempt to do a absolute fixup to an invalid target frame (target frame %d, frame type %d)\r\n\t%s(%s) %lXh  %s.",
    /* 106 */ "Group %s has no segments",
    /* 107 */ "The screen name string in file %s is too long.",
    /* 108 */ "The thread name string in file %s is too long.",
    /* 109 */ "A quoted string near %s in the file %s contains\r\n       invalid characters",
    /* 110 */ "",
    /* 111 */ "Unable to seek in file %s",
    /* 112 */ "Invalid Message File %s.",
    /* 113 */ "",
    /* 114 */ "Linking %s\r\n",
    /* 115 */ "Invalid Shared HLM %s.",
};

// Formats one conversion (the text between "%" and the conversion letter,
// with the letter) with a number, through snprintf with the matching type.
std::string formatNumber(const std::string& flags, char conversion, long long value) {
    std::string format = "%" + flags;
    char buffer[128];
    switch (conversion) {
    case 'd':
    case 'i':
        format += "lld";
        std::snprintf(buffer, sizeof buffer, format.c_str(), value);
        break;
    case 'c':
        format += "c";
        std::snprintf(buffer, sizeof buffer, format.c_str(), int(static_cast<unsigned char>(value)));
        break;
    default:  // u, x, X: the value as an unsigned 32-bit number
        format += "ll";
        format += conversion;
        std::snprintf(buffer, sizeof buffer, format.c_str(),
                      static_cast<unsigned long long>(static_cast<uint32_t>(value)));
        break;
    }
    return buffer;
}

std::string formatString(const std::string& flags, const std::string& value) {
    std::string format = "%" + flags + "s";
    int length = std::snprintf(nullptr, 0, format.c_str(), value.c_str());
    std::string out(std::size_t(length > 0 ? length : 0), '\0');
    std::snprintf(out.data(), out.size() + 1, format.c_str(), value.c_str());
    return out;
}

}  // namespace

const char* messageText(int number) {
    if (number < 0 || number >= kMessageCount) return "";
    return kMessages[number];
}

std::string formatText(const char* format, MessageArgs args) {
    std::string out;
    const MessageArg* arg = args.begin();
    for (const char* p = format; *p; ++p) {
        if (*p != '%') {
            const char* run = p;
            while (p[1] && p[1] != '%') ++p;
            out.append(run, std::size_t(p - run + 1));
            continue;
        }
        if (p[1] == '%') {
            out += '%';
            ++p;
            continue;
        }
        std::string flags;
        const char* q = p + 1;
        while (*q && std::string_view("-+ #0123456789.").find(*q) != std::string_view::npos) flags += *q++;
        while (*q == 'l' || *q == 'h') ++q;  // sizes: the value's own type is used
        char conversion = *q;
        if (!conversion) break;
        p = q;
        if (arg == args.end()) continue;  // a missing argument prints nothing
        const MessageArg& value = *arg++;
        if (conversion == 's')
            out += formatString(flags, value.isText ? value.text : std::string());
        else if (std::string_view("diuxXc").find(conversion) != std::string_view::npos)
            out += formatNumber(flags, conversion, value.isText ? 0 : value.number);
    }
    return out;
}

std::string formatMessage(int number, MessageArgs args) { return formatText(messageText(number), args); }

void consoleWrite(LinkRun& run, std::string_view text) {
    if (run.captureConsole) {
        run.console.append(text);
        return;
    }
    std::fwrite(text.data(), 1, text.size(), stdout);
}

void consolePrint(LinkRun& run, const char* format, MessageArgs args) { consoleWrite(run, formatText(format, args)); }

void discardUnfinishedOutputs(LinkRun& run) {
    if (run.mapOutput) discardOutput(*run.mapOutput);
    discardOutput(run.output);
}

void deleteOutputFile(LinkRun& run) {
    discardUnfinishedOutputs(run);
    if (run.output.placed && run.output.memory) run.output.memory->clear();
    else if (run.output.placed) dos::deleteFile(run.output.path);
    run.output.placed = false;
}

void report(LinkRun& run, Severity severity, uint8_t status, int number, MessageArgs args) {
    std::string line = "\r\n";
    line += messageText(severity);
    line += formatMessage(number, args);
    line += "\r\n";
    consoleWrite(run, line);
    switch (severity) {
    case Warning:
        ++run.warningCount;
        break;
    case Error:
        ++run.errorCount;
        run.exitStatus = status;
        break;
    case Fatal:
        discardUnfinishedOutputs(run);
        if (!run.captureConsole) std::fflush(stdout);
        throw LinkExit{status};
    }
}

void waitForKey(LinkRun& run) {
    consoleWrite(run, run.buildLetter == 'P' ? "\r\nPress any key to continue..." : "\r\nPress any key to continue . . .");
    if (!run.captureConsole) std::fflush(stdout);
    run.readKey();
    consoleWrite(run, "\r\n");
}

void showUsage(LinkRun& run) {
    struct UsageLine {
        const char* command;
        const char* argument;
    };
    static const UsageLine kLines[] = {
        {"CHECK", "<check procedure name>"},
        {"COPYRIGHT", "[\"Copyright String\"]"},
        {"CUSTOM", "<custom data file path>"},
        {"DEBUG", ""},
        {"DESCRIPTION", "\"HLM Description String\""},
        {"EXIT", "<exit procedure name>"},
        {"EXPORT", "<symbol list> | @<symbol list file>"},
        {"HELP", "\"help file path\""},
        {"IMPORT", "<symbol list> | @<symbol list file>"},
        {"INPUT", "<obj list> | @<obj list file>"},
        {"MAP", "[map file name]"},
        {"MESSAGES", "\"message file path\""},
        {"MODULE", "<autoload HLM list>"},
        {"MULTIPLE", ""},
        {"OS_DOMAIN", ""},
        {"OUTPUT", "<target file name>"},
        {"PSEUDOPREEMPTION", ""},
        {"REENTRANT", ""},
        {"SCREENNAME", "\"Initial Screen Name (CORELIB)\""},
        {"SHARELIB", "<shared library path>"},
        {"STACK", "<stack size>"},
        {"STACKSIZE", "<stack size>"},
        {"START", "<start procedure name>"},
        {"SYNCHRONIZE", ""},
        {"THREADNAME", "\"Initial Process Name (CORELIB)\""},
        {"TYPE", "<0 - HLM> | <1 - LAN> | <2 - DSK> | <3 - NAM>"},
        {"VERSION", "<major version>, <minor version> [, <revision>]"},
        {"XDCDATA", "<XDC data file path>"},
    };
    consolePrint(run, "%s\r\n", {messageText(20)});
    consoleWrite(run, "  Valid def file commands:\r\n");
    for (const UsageLine& line : kLines) {
        consolePrint(run, "    %-17s%s\r\n", {line.command, line.argument});
        if (std::string_view(line.command) == "PSEUDOPREEMPTION") waitForKey(run);
    }
    if (!run.captureConsole) std::fflush(stdout);
    throw LinkExit{255};
}

dos::File openForReading(LinkRun& run, const std::string& path, int& error) {
    error = 0;
    dos::File file = dos::openForRead(path, error);
    if (file.isOpen()) return file;
    explainOpenFailure(run, error);
    return file;
}

void explainOpenFailure(LinkRun& run, int error) {
    if (run.buildLetter == 'P') return;  // the protected-mode build explains nothing
    switch (error) {
    case dos::NoSuchFile:
        consoleWrite(run, "File not found\n");
        break;
    case dos::AccessDenied:
        consoleWrite(run, "Access Denied\n");
        break;
    case dos::FileExists:
        consoleWrite(run, "File Already Exists\n");
        break;
    case dos::InvalidArgument:
        consoleWrite(run, "Invalid Open Flags\n");
        break;
    case dos::TooManyFiles:
        consoleWrite(run, "No more file handles available\n");
        break;
    default:
        consolePrint(run, "Unknown errno %d\n", {error});
        break;
    }
}

dos::File createFile(LinkRun&, const std::string& path, int& error) {
    error = 0;
    return dos::createFile(path, error);
}

}  // namespace linker

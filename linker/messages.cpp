// The numbered message table and the one reporter of the linker: every
// diagnostic is printed with its severity prefix, counted, and a fatal one
// removes the unfinished outputs and ends the run through dos::ProgramExit.
// Also the usage text, the key-press pause and the two file-opening routines.
#include <cstdio>

#include "linker/link.h"

namespace linker {

namespace {

// The message table: each text with the severity and exit status with which
// it is reported. A text used with another severity or status somewhere
// (the call passes them) lists its most common use here; rows of Text are
// the banner, prefixes, usage, summary and map file texts.
const MessageRow kMessages[kMessageCount] = {
    /*   0 */ {"\r\nOrvane Halvern Loadable Module Linker, Version 2.71 R \r\n", Text, 0},
    /*   1 */ {"Can't open file %s (error = %d).", Fatal, 9},
    /*   2 */ {"Unable to allocate %u bytes of memory.", Fatal, 2},
    /*   3 */ {"Problem reading file %s (error = %d).", Fatal, 3},
    /*   4 */ {"Unknown object record type %d.\r\n\t%s(%s) %lXh", Error, 4},
    /*   5 */ {"Bad combine type %d in SEGDEF %s.\r\n\t%s(%s) %lXh", Error, 6},
    /*   6 */ {"Public %s multiply defined.\r\n\t%s(%s) %lXh", Error, 7},
    /*   7 */ {"Bad alignment %d for segment %s.\r\n\t%s(%s) %lXh", Error, 5},
    /*   8 */ {"Unresolved external %s.", Error, 0},
    /*   9 */ {"Invalid object record length %u.\r\n\t%s(%s) %lXh", Fatal, 4},
    /*  10 */ {"Object record of type %d ends inside a field.\r\n\t%s(%s) %lXh", Fatal, 4},
    /*  11 */ {"Index %u is outside the %s table.\r\n\t%s(%s) %lXh", Error, 11},
    /*  12 */ {"Bad frame method %d in FIXUPP.\r\n\t%s(%s) %lXh  %s.", Error, 11},
    /*  13 */ {"Relative fixup at %04X:%04X out of range.  %s(%s) %lXh  %s.", Warning, 0},
    /*  14 */ {"Relative fixup at %04X:%04X exceeds field width.  %s(%s) %lXh  %s.", Warning, 0},
    /*  15 */ {"Bad relative fixup mode %d.\r\n\t%s(%s) %lXh  %s.", Error, 12},
    /*  16 */ {"FIXUPP record before any data record.\r\n\t%s(%s) %lXh", Error, 12},
    /*  17 */ {"Fixup field at offset %u runs past the data record.\r\n\t%s(%s) %lXh  %s.", Error, 12},
    /*  18 */ {"WARNING: ", Text, 0},
    /*  19 */ {"ERROR: ", Text, 0},
    /*  20 */ {"Usage:\thlmlink <def file name>", Text, 0},
    /*  21 */ {"Type", Text, 0},
    /*  22 */ {"\r\nData Segment Table\r\nStart    Length                   Name                 Class\r\n", Text, 0},
    /*  23 */ {"\r\nGroups\r\n", Text, 0},
    /*  24 */ {"\r\nPublics By Address\r\n", Text, 0},
    /*  25 */ {"\r\nPublics By Name\r\n", Text, 0},
    /*  26 */ {"\r\nModule %s(%s)\r\n", Text, 0},
    /*  27 */ {"  Segments:\r\n", Text, 0},
    /*  28 */ {"  Groups:\r\n", Text, 0},
    /*  29 */ {"  Externals:\r\n", Text, 0},
    /*  30 */ {"\r\nRelocation Items\r\n", Text, 0},
    /*  31 */ {"UNDEFINED", Text, 0},
    /*  32 */ {"ABS  ", Text, 0},
    /*  33 */ {"BYTE ", Text, 0},
    /*  34 */ {"WORD ", Text, 0},
    /*  35 */ {"PARA ", Text, 0},
    /*  36 */ {"PAGE ", Text, 0},
    /*  37 */ {"PRIVATE", Text, 0},
    /*  38 */ {"PUBLIC ", Text, 0},
    /*  39 */ {"STACK  ", Text, 0},
    /*  40 */ {"COMMON ", Text, 0},
    /*  41 */ {"Bad iterated data record in segment %s.\r\n\t%s(%s) %lXh", Fatal, 4},
    /*  42 */ {"The header area needs %u bytes; at most %u fit.", Fatal, 42},
    /*  43 */ {"Problem writing file %s (Error = %d).", Fatal, 10},
    /*  44 */ {"\r\n%d Error(s).\r\n%d Warning(s).\r\n", Text, 0},
    /*  45 */ {"File %s is shorter than its contents claim.", Fatal, 3},
    /*  46 */ {"Data record runs past the end of segment %s.\r\n\t%s(%s) %lXh", Fatal, 4},
    /*  47 */ {"Image of %lu bytes is larger than a module image can be.", Fatal, 4},
    /*  48 */ {"", Text, 0},  // not issued
    /*  49 */ {"", Text, 0},  // not issued
    /*  50 */ {"FATAL: ", Text, 0},
    /*  51 */ {"Can't close file %s (Error = %d)", Warning, 0},
    /*  52 */ {"Invalid absolute segment declaration %s.\r\n\t%s(%s) %lXh", Error, 20},
    /*  53 */ {"Module %s is not a 386 object module.", Error, 21},
    /*  54 */ {"Attempt to do a self relative fixup from frame %u to frame %u\r\n\t%s(%s) %lXh  %s.", Error, 22},
    /*  55 */ {"Attempt to do a fixup to an invalid target frame (target type %d)\r\n\t%s(%s) %lXh", Error, 11},
    /*  56 */ {"Bad fixup locus %u\r\n\t%s(%s) %lXh  %s.", Error, 12},
    /*  57 */ {"No output file name was specified.", Fatal, 27},
    /*  58 */ {"No input file names were specified.", Fatal, 28},
    /*  59 */ {"Unexpected input \"%s\" was found in file %s.", Error, 30},
    /*  60 */ {"The string \"%s\" in the file %s is too long.", Error, 33},
    /*  61 */ {"Multiple output files were specified in the file %s.", Error, 32},
    /*  62 */ {"Missing expected input following %s in the file %s.", Error, 31},
    /*  63 */ {"", Text, 0},  // not issued
    /*  64 */ {"The loadable extension description string in file %s is too long.", Warning, 0},
    /*  65 */ {"The procedure name \"%s\" in the file %s is too long.", Error, 32},
    /*  66 */ {"Group %s contains segments of both data and code type.", Warning, 0},
    /*  67 */ {"A MODEND record specified a starting procedure address in %s(%s).", Warning, 0},
    /*  68 */ {"Invalid self relative fixup target type %d.\r\n\t%s(%s) %lXh  %s.", Error, 29},
    /*  69 */ {"Attempt to do an absolute fixup with frame type %d.\r\n\t%s(%s) %lXh  %s.", Error, 28},
    /*  70 */ {"DATA", Text, 0},
    /*  71 */ {"CODE", Text, 0},
    /*  72 */ {"Code Segment Table\r\nStart    Length                   Name                 Class\r\n", Text, 0},
    /*  73 */ {"IMPORTED", Text, 0},
    /*  74 */ {"ABS ", Text, 0},
    /*  75 */ {"DWORD", Text, 0},
    /*  76 */ {"4K   ", Text, 0},
    /*  77 */ {"\r\nImport Items\r\n", Text, 0},
    /*  78 */ {"(Not Referenced)", Text, 0},
    /*  79 */ {"Relative Fixup", Text, 0},
    /*  80 */ {"Absolute Fixup", Text, 0},
    /*  81 */ {"No exit procedure name was specified.", Fatal, 37},
    /*  82 */ {"No start procedure name was specified.", Fatal, 37},
    /*  83 */ {"The start procedure %s is not in the code image.", Fatal, 37},
    /*  84 */ {"The start procedure %s is unresolved.", Fatal, 38},
    /*  85 */ {"The exit procedure %s is not in the code image.", Fatal, 39},
    /*  86 */ {"The exit procedure %s is unresolved.", Fatal, 40},
    /*  87 */ {"No module description was given.", Fatal, 41},
    /*  88 */ {"\r\nExport Items\r\n", Text, 0},
    /*  89 */ {"UNRESOLVED", Text, 0},
    /*  90 */ {"          %u relocation items\r\n", Text, 0},
    /*  91 */ {"Export %s is unresolved", Warning, 0},
    /*  92 */ {"          %u export items\r\n", Text, 0},
    /*  93 */ {"          %u import items\r\n", Text, 0},
    /*  94 */
    {"Bad relative fixup mode to imported external. Mode=%d (should be a dword fixup)\r\n\t%s(%s) %lXh  %s.", Error,
     33},
    /*  95 */ {"Multiple custom data files were specified in the file %s.", Error, 39},
    /*  96 */ {"The check unload procedure %s is unresolved.", Fatal, 40},
    /*  97 */ {"The check unload procedure %s is not in the code image.", Fatal, 39},
    /*  98 */ {"\r\nDependent on the following modules being pre-loaded\r\n", Text, 0},
    /*  99 */ {"          %u module dependencies\r\n", Text, 0},
    /* 100 */ {"Map file for module: %s\r\n\r\n", Text, 0},
    /* 101 */ {"Start procedure: %s\r\n", Text, 0},
    /* 102 */ {"Exit procedure: %s\r\n", Text, 0},
    /* 103 */ {"Check unload status procedure: %s\r\n", Text, 0},
    /* 104 */ {"There is no procedure to check the module's unload status.\r\n", Text, 0},
    /* 105 */
    {"Attempt to do a absolute fixup to an invalid target frame (target frame %d, frame type %d)\r\n\t%s(%s) %lXh  %s.",
     Error, 24},
    /* 106 */ {"Group %s has no segments", Fatal, 50},
    /* 107 */ {"The screen name string in file %s is too long.", Warning, 0},
    /* 108 */ {"The thread name string in file %s is too long.", Warning, 0},
    /* 109 */ {"A quoted string near %s in the file %s contains\r\n       invalid characters", Error, 32},
    /* 110 */ {"", Text, 0},  // not issued
    /* 111 */ {"Unable to seek in file %s", Fatal, 2},
    /* 112 */ {"Invalid Message File %s.", Fatal, 3},
    /* 113 */ {"", Text, 0},  // not issued
    /* 114 */ {"Linking %s\r\n", Text, 0},
    /* 115 */ {"Invalid Shared HLM %s.", Fatal, 3},
};

// Formats one conversion (the text between "%" and the conversion letter,
// with the letter) with a number, through snprintf with the matching type.
std::string formatNumber(const std::string& flags, char conversion, long long value) {
    // The flags arrive without the percent sign and without size letters, so each case adds the
    // size that matches the type it passes. "%02lu" arrives as flags "02" with letter u and
    // becomes "%02llu".
    std::string format = "%" + flags;
    // snprintf cuts longer results to fit, so a width of 200 would give 127 characters and the
    // closing zero.
    char buffer[128];
    switch (conversion) {
    case 'd':
    case 'i':
        format += "lld";
        std::snprintf(buffer, sizeof buffer, format.c_str(), value);
        break;
    case 'c':
        // The value is cut to 0 to 255 before it goes through the variable arguments as an int,
        // which is what "%c" takes. A value of 0 gives an empty result, since the buffer is
        // returned as a C string.
        format += "c";
        std::snprintf(buffer, sizeof buffer, format.c_str(), int(static_cast<unsigned char>(value)));
        break;
    default:  // u, x, X: the value as an unsigned 32-bit number
        format += "ll";
        format += conversion;
        // Cutting to 32 bits first keeps negative numbers at eight hex digits: -1 prints as
        // FFFFFFFF with X and as 4294967295 with u, not as a 64-bit value.
        std::snprintf(buffer, sizeof buffer, format.c_str(),
                      static_cast<unsigned long long>(static_cast<uint32_t>(value)));
        break;
    }
    return buffer;
}

// Formats a text with a width or precision in two passes, so the length has no fixed limit: the
// first only measures, the second writes. The text ends at its first zero byte, because it is
// passed as a C string.
std::string formatString(const std::string& flags, const std::string& value) {
    std::string format = "%" + flags + "s";
    int length = std::snprintf(nullptr, 0, format.c_str(), value.c_str());
    std::string out(std::size_t(length > 0 ? length : 0), '\0');
    // The size is one more than the string's length because snprintf also writes a closing zero,
    // which lands on the string's own terminator. With a smaller size the last character would be
    // lost.
    std::snprintf(out.data(), out.size() + 1, format.c_str(), value.c_str());
    return out;
}

}  // namespace

// A number outside the table gives an empty text, so formatMessage yields an empty string for it.
const char* messageText(int number) {
    if (number < 0 || number >= kMessageCount) return "";
    return kMessages[number].text;
}

// Indexes the table directly, with no range check as in messageText, so the value must be below
// kMessageCount.
const MessageRow& messageRow(Msg message) { return kMessages[int(message)]; }

// A small printf over typed arguments: plain text is copied in runs, and each conversion takes the
// next argument in order. The type comes from the argument, not from the format, so a mismatch is
// harmless: a number given to %s prints nothing, a text given to %d prints 0. Arguments left over
// are ignored.
std::string formatText(const char* format, MessageArgs args) {
    std::string out;
    const MessageArg* arg = args.begin();
    for (const char* p = format; *p; ++p) {
        if (*p != '%') {
            // Leaves p on the last plain character, so the loop's own step lands on the percent
            // sign or the end. For "ab%d" the run is "ab", with p on b.
            const char* run = p;
            while (p[1] && p[1] != '%') ++p;
            out.append(run, std::size_t(p - run + 1));
            continue;
        }
        // A doubled percent sign prints one and uses up no argument.
        if (p[1] == '%') {
            out += '%';
            ++p;
            continue;
        }
        // Flags, width and precision are gathered as one string and handed on unchanged: "%-17s"
        // gives "-17". A star is not among them, so a width cannot be taken from an argument.
        std::string flags;
        const char* q = p + 1;
        while (*q && std::string_view("-+ #0123456789.").find(*q) != std::string_view::npos) flags += *q++;
        while (*q == 'l' || *q == 'h') ++q;  // sizes: the value's own type is used
        char conversion = *q;
        // A format that ends inside a conversion stops here, and the unfinished part is not
        // printed.
        if (!conversion) break;
        // Moved to the conversion letter before the argument check, so that a conversion without
        // an argument is still skipped whole instead of its letters being copied as text.
        p = q;
        if (arg == args.end()) continue;  // a missing argument prints nothing
        // The argument is used up here whatever the letter, so an unknown letter prints nothing
        // but the later arguments stay in step.
        const MessageArg& value = *arg++;
        // A bare %s, the usual case in the message table, is appended directly and avoids the two
        // formatting passes of formatString.
        if (conversion == 's' && flags.empty())
            out.append(value.isText ? value.text.c_str() : "");  // as "%s" prints it: up to a zero byte
        else if (conversion == 's')
            out += formatString(flags, value.isText ? value.text : std::string());
        else if (std::string_view("diuxXc").find(conversion) != std::string_view::npos)
            out += formatNumber(flags, conversion, value.isText ? 0 : value.number);
    }
    return out;
}

std::string formatMessage(int number, MessageArgs args) { return formatText(messageText(number), args); }

// Writes the bytes as they are, with no formatting and no flush. The places that stop for a key or
// end the run flush the stream themselves.
void consoleWrite(LinkRun& run, std::string_view text) {
    run.console->out.write(text.data(), std::streamsize(text.size()));
}

// The text is formatted in full first and then written in one call. Text from outside belongs in
// the arguments, not in the format, where a percent sign would be read as a conversion.
void consolePrint(LinkRun& run, const char* format, MessageArgs args) { consoleWrite(run, formatText(format, args)); }

// discardOutput removes the temporary file only while the output's exists flag is set.
// finishOutput clears that flag once the output is in place, so a finished map survives a later
// fatal error in the module.
void discardUnfinishedOutputs(LinkRun& run) {
    // The map output is optional, and the pointer is null without one; the module's output is part
    // of the run itself.
    if (run.mapOutput) discardOutput(*run.mapOutput);
    discardOutput(run.output);
}

// Goes further than discardUnfinishedOutputs: a module already renamed to its final name is
// removed too. The map is only discarded if unfinished.
void deleteOutputFile(LinkRun& run) {
    discardUnfinishedOutputs(run);
    // A placed output no longer has its exists flag set, so discardOutput has left its memory
    // alone and it must be cleared here.
    if (run.output.placed && run.output.memory)
        run.output.memory->clear();
    else if (run.output.placed)
        dos::deleteFile(run.output.path);
    // With the flag cleared, a second call finds nothing placed and deletes nothing, even if
    // another file has since taken the name.
    run.output.placed = false;
}

// Uses the severity and exit status of the message's table row. A caller that needs others passes
// them to the longer form below.
void report(LinkRun& run, Msg message, MessageArgs args) {
    const MessageRow& row = messageRow(message);
    report(run, message, row.severity, row.status, args);
}

namespace {
// One flag per thread, so a worker trying a file ahead of time does not silence or abort reports
// made on another thread. It starts off.
thread_local bool tSpeculative = false;
}  // namespace

// Affects the calling thread only. The throw in report does not reset it, so whoever switches it
// on must switch it off again before that thread reports for real.
void setSpeculative(bool on) { tSpeculative = on; }

// Severity and status given here override the table row: finishOutput reports CantClose as Fatal
// with status 10, though its row is a Warning with status 0.
void report(LinkRun& run, Msg message, Severity severity, uint8_t status, MessageArgs args) {
    // A worker's try at a file ends here, before anything is printed or
    // counted: the pass takes the file itself, in its place.
    if (tSpeculative) throw SpeculationFailed{};
    // Prefix, message and line ends are joined first and written in one piece. A warning with row
    // 91 and the name foo gives "WARNING: Export foo is unresolved" between two line ends.
    std::string line = "\r\n";
    // The severity's own value serves as the table number of its prefix text, so the enum values
    // and the prefix rows must be changed together.
    line += messageText(severity);
    line += formatMessage(message, args);
    line += "\r\n";
    consoleWrite(run, line);
    switch (severity) {
    case Text:  // texts are printed, never reported
        break;
    // Warnings leave the exit status untouched, and they do not keep the module from being put in
    // place.
    case Warning: ++run.warningCount; break;
    case Error:
        // The count has an effect beyond the summary: closeOutputFile puts the module under its
        // name only while it is 0.
        ++run.errorCount;
        // The latest error decides: status 7 followed by status 4 leaves 4.
        run.exitStatus = status;
        break;
    case Fatal:
        // The outputs go before the throw because nothing after it runs here. The message is
        // already written by then, and the flush below makes sure it is seen.
        discardUnfinishedOutputs(run);
        run.console->out.flush();
        // Callers count on a fatal report not returning: procedureOffset uses its symbol pointer
        // right after reporting that it is null. Making such a message less than fatal would need
        // a change there too. The status thrown is this message's own, not the one kept from
        // earlier errors.
        throw dos::ProgramExit{status};
    }
}

void waitForKey(LinkRun& run) {
    consoleWrite(run,
                 run.buildLetter == 'P' ? "\r\nPress any key to continue..." : "\r\nPress any key to continue . . .");
    // The prompt has no line end and may still sit in the stream's buffer, so without this flush
    // the program could wait with nothing on the screen.
    run.console->out.flush();
    run.console->readKey();
    // Ends the prompt's line, so that what follows starts on a new one.
    consoleWrite(run, "\r\n");
}

// Does not return: it prints the command list with one pause and ends the run with status 255.
void showUsage(LinkRun& run) {
    struct UsageLine {
        // Both texts are plain literals; a command that takes no argument has an empty one, not
        // null.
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
    // The usage text is passed as an argument, so it is printed literally and the line end is
    // added here.
    consolePrint(run, "%s\r\n", {messageText(20)});
    consoleWrite(run, "  Valid def file commands:\r\n");
    for (const UsageLine& line : kLines) {
        // The command is padded to 17 characters, so the arguments line up: MAP gets 14 blanks.
        // PSEUDOPREEMPTION, the longest with 16 letters, still leaves one blank; a longer command
        // would need a wider field.
        consolePrint(run, "    %-17s%s\r\n", {line.command, line.argument});
        // The pause is tied to this command's name, not to a line count. Renaming or removing the
        // row would drop the pause, and moving it would shift the page break.
        if (std::string_view(line.command) == "PSEUDOPREEMPTION") waitForKey(run);
    }
    run.console->out.flush();
    throw dos::ProgramExit{255};
}

// On failure prints the reason and returns the file unopened with the code in error. It issues no
// numbered message and counts nothing, so the caller must check isOpen and decide how serious the
// failure is.
dos::File openForReading(LinkRun& run, const std::string& path, int& error) {
    error = 0;
    dos::File file = dos::openForRead(path, error);
    if (file.isOpen()) return file;
    explainOpenFailure(run, error);
    return file;
}

// Only adds a line of explanation to the console; warning and error counts and the exit status
// stay as they are.
void explainOpenFailure(LinkRun& run, int error) {
    if (run.buildLetter == 'P') return;  // the protected-mode build explains nothing
    switch (error) {
    case dos::NoSuchFile: consoleWrite(run, "File not found\n"); break;
    case dos::AccessDenied: consoleWrite(run, "Access Denied\n"); break;
    case dos::FileExists: consoleWrite(run, "File Already Exists\n"); break;
    case dos::InvalidArgument: consoleWrite(run, "Invalid Open Flags\n"); break;
    case dos::TooManyFiles: consoleWrite(run, "No more file handles available\n"); break;
    // Codes without a text of their own are shown by number.
    default: consolePrint(run, "Unknown errno %d\n", {error}); break;
    }
}

// Unlike openForReading it prints no explanation, which is why the run is unused; the caller
// learns of a failure from the returned file and error.
dos::File createFile(LinkRun&, const std::string& path, int& error) {
    error = 0;
    return dos::createFile(path, error);
}

}  // namespace linker

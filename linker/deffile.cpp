// The definition file parser: reads the definition file and the list files
// it names with "@", runs each command's handler, and leaves the run state
// filled (lists, paths, names, numbers, flags, and the module type, flags and
// description in the header area). Lexical rules: blanks, tabs and commas
// separate words; "#" starts a comment to the line end; a command's arguments
// continue on a following line only when that line starts with a blank, tab
// or comma (the line rule); command words are case-blind.
#include <cctype>
#include <cstring>

#include "dos/names.h"
#include "linker/link.h"

namespace linker {

namespace {

constexpr std::size_t kWordLimit = 127;    // characters of a word
constexpr std::size_t kQuotedLimit = 128;  // characters of a quoted string
constexpr std::size_t kProcedureNameLimit = 38;
constexpr int kListDepthLimit = 16;  // nested list files

bool isBlank(char c) { return c == ' ' || c == '\t'; }
bool isSeparator(char c) { return c == ' ' || c == '\t' || c == ','; }
bool isLineEnd(char c) { return c == '\r' || c == '\n'; }
bool endsWord(char c) { return c == 0 || isSeparator(c) || isLineEnd(c) || c == '#'; }

// One text being read: the definition file or a list file. `word` is the word
// buffer the readers share, as the messages about missing input show it.
struct Parser {
    LinkRun& run;
    std::string path;  // the file being read, for messages
    const char* text;  // terminated by a zero byte
    std::size_t pos = 0;
    std::string word;
    std::vector<std::string>* listChain;  // identities (inputIdentity) of the list files being read
};

char at(const Parser& p) { return p.text[p.pos]; }

bool skipComment(Parser& p) {
    if (at(p) != '#') return false;
    while (at(p) && !isLineEnd(at(p))) ++p.pos;
    return true;
}

// Copies one word; false after error 60 (the word buffer then holds the
// first 127 characters and the cursor stands on the 128th).
bool copyWord(Parser& p) {
    std::size_t start = p.pos;
    while (!endsWord(at(p))) {
        if (p.pos - start == kWordLimit) {
            p.word.assign(p.text + start, kWordLimit);
            report(p.run, Msg::StringTooLong, {p.word, p.path});
            return false;
        }
        ++p.pos;
    }
    p.word.assign(p.text + start, p.pos - start);
    return true;
}

bool nextCommand(Parser& p) {
    for (;;) {
        while (isSeparator(at(p)) || isLineEnd(at(p))) ++p.pos;
        if (!skipComment(p)) break;
    }
    if (!at(p)) return false;
    if (!copyWord(p)) return false;
    p.word = dos::upperCase(p.word);
    return true;
}

bool nextArgument(Parser& p) {
    for (;;) {
        while (isSeparator(at(p))) ++p.pos;
        if (skipComment(p)) continue;
        if (isLineEnd(at(p))) {
            while (isLineEnd(at(p))) ++p.pos;
            if (skipComment(p)) continue;
            if (isSeparator(at(p))) continue;
            return false;  // the next line starts in the first column: the list ends
        }
        break;
    }
    if (!at(p)) return false;
    return copyWord(p);
}

bool missingInput(Parser& p, const std::string& what) {
    report(p.run, Msg::MissingInput, {what, p.path});
    return false;
}

// Reads a quoted string of at most 128 characters into `out`.
bool readQuotedString(Parser& p, std::string& out, const std::string& command) {
    for (;;) {
        while (isBlank(at(p))) ++p.pos;
        if (at(p) == '"') break;
        if (isLineEnd(at(p))) {
            while (isLineEnd(at(p))) ++p.pos;
            if (isBlank(at(p))) continue;
        }
        return missingInput(p, command);
    }
    ++p.pos;
    out.clear();
    while (at(p) != '"') {
        if (!at(p) || isLineEnd(at(p))) {
            report(p.run, Msg::InvalidQuotedString, {command, p.path});
            return false;
        }
        if (out.size() == kQuotedLimit) {
            while (at(p) && at(p) != '"') ++p.pos;
            if (!at(p)) {
                report(p.run, Msg::InvalidQuotedString, {command, p.path});
                return false;
            }
            report(p.run, Msg::DescriptionTooLong, {p.path});
            break;
        }
        out += at(p);
        ++p.pos;
    }
    ++p.pos;  // the closing quote
    return true;
}

// Replaces `field` by at most `limit` characters of `text`.
void appendLimited(std::string& field, const std::string& text, std::size_t limit) {
    field.assign(text, 0, std::min(limit, text.size()));
}

// ---------------------------------------------------------------------------
// List commands.

using ListHandler = bool (*)(Parser&, const std::string&);

long readWholeText(LinkRun& run, const std::string& openPath, const std::string& messagePath, int openErrorNumber,
                   bool systemError, StorageBlock& text);

bool readListFile(Parser& p, const std::string& listPath, ListHandler handler);

// Runs `handler` on each argument; "@path" reads a list file in its place.
bool readNameList(Parser& p, ListHandler handler, bool listFiles) {
    while (nextArgument(p)) {
        if (listFiles && !p.word.empty() && p.word[0] == '@') {
            if (!readListFile(p, p.word.substr(1), handler)) return false;
        } else if (!handler(p, p.word)) {
            return false;
        }
    }
    return true;
}

bool readListFile(Parser& p, const std::string& listPath, ListHandler handler) {
    LinkRun& run = p.run;
    // A list file that is already being read (or a chain too deep to be
    // meant) would never end: it is unexpected input in the naming file.
    std::string foundPath = locateNamedFile(run, listPath);
    std::string identity = inputIdentity(run, foundPath);
    bool again = false;
    for (const std::string& open : *p.listChain) again = again || open == identity;
    if (again || int(p.listChain->size()) >= kListDepthLimit) {
        report(run, Msg::UnexpectedInput, {"@" + listPath, p.path});
        return false;
    }

    StorageBlock text;
    readWholeText(run, foundPath, listPath, 1, false, text);

    p.listChain->push_back(identity);
    Parser list{run, listPath, reinterpret_cast<const char*>(text.data()), 0, p.word, p.listChain};
    bool ok = readNameList(list, handler, true);
    p.listChain->pop_back();
    return ok;
}

bool addImport(Parser& p, const std::string& name) { return addImportName(p.run, name), true; }
bool addExport(Parser& p, const std::string& name) { return addExportName(p.run, name), true; }
bool addDependency(Parser& p, const std::string& name) { return addModuleDependency(p.run, name), true; }
bool addInput(Parser& p, const std::string& name) {
    std::string path = name;
    setDefaultExtension(path, ".OBJ", false);
    addInputFile(p.run, path);
    return true;
}

// ---------------------------------------------------------------------------
// Commands with arguments.

bool readPath(Parser& p, std::string& field) {
    if (!nextArgument(p)) return missingInput(p, p.word);
    field = p.word;
    field = dos::upperCase(field);
    return true;
}

bool readProcedureName(Parser& p, std::string& field) {
    if (!nextArgument(p)) return missingInput(p, p.word);
    if (p.word.size() > kProcedureNameLimit) {
        report(p.run, Msg::ProcedureNameTooLong, {p.word, p.path});
        return false;
    }
    field = p.word;
    return true;
}

bool readNumber(Parser& p, uint32_t& field) {
    if (!nextArgument(p)) return missingInput(p, p.word);
    field = uint32_t(parseNumber(p.word));
    return true;
}

// STACK and STACKSIZE: a number whose digits go past 32 bits is refused
// like TYPE's (error 59 with the argument) instead of wrapping around.
bool readStackSize(Parser& p) {
    if (!nextArgument(p)) return missingInput(p, p.word);
    bool overflow = false;
    uint32_t value = uint32_t(parseNumber(p.word, &overflow));
    if (overflow) {
        report(p.run, Msg::UnexpectedInput, {p.word, p.path});
        return false;
    }
    p.run.stackSize = value;
    return true;
}

bool readType(Parser& p) {
    if (!nextArgument(p)) return missingInput(p, p.word);
    uint32_t type = 0;
    if (!parseDecimal(p.word, 0, 2147483647u, type)) {
        report(p.run, Msg::UnexpectedInput, {p.word, p.path});
        return false;
    }
    p.run.header.moduleType = type;
    return true;
}

bool readDescription(Parser& p, const std::string& command) {
    std::string text;
    if (!readQuotedString(p, text, command)) return false;
    std::size_t length = text.size();
    if (length > format::kDescriptionMax) {
        report(p.run, Msg::DescriptionTooLong, {p.path});
        length = format::kDescriptionMax;
    }
    p.run.description.assign(text, 0, length);
    return true;
}

bool readLimitedName(Parser& p, const std::string& command, std::string& field, std::size_t limit, Msg warning) {
    std::string text;
    if (!readQuotedString(p, text, command)) return false;
    if (text.size() > limit) report(p.run, warning, {p.path});
    appendLimited(field, text, limit);
    return true;
}

bool readCopyright(Parser& p, const std::string& command) {
    LinkRun& run = p.run;
    for (;;) {
        while (isBlank(at(p))) ++p.pos;
        if (at(p) == '"') break;
        if (isLineEnd(at(p))) {
            std::size_t lineEnd = p.pos;
            while (isLineEnd(at(p))) ++p.pos;
            if (isBlank(at(p))) continue;
            p.pos = lineEnd;
        }
        // No quoted string: the default notice, whose year is the module's
        // year as the whole file sets it (a DATE may still follow).
        run.copyright.clear();
        run.copyrightSet = true;
        run.copyrightDefault = true;
        return true;
    }
    ++p.pos;
    std::string text;
    while (at(p) != '"') {
        if (!at(p)) {
            report(run, Msg::InvalidQuotedString, {command, p.path});
            return false;
        }
        if (text.size() >= format::kCopyrightMax) {
            while (at(p) && at(p) != '"') ++p.pos;
            if (!at(p)) {
                report(run, Msg::InvalidQuotedString, {command, p.path});
                return false;
            }
            report(run, Msg::DescriptionTooLong, {p.path});
            break;
        }
        if (at(p) == '\\' && p.text[p.pos + 1] == 'n') {
            text += "\r\n";
            p.pos += 2;
            continue;
        }
        text += at(p);
        ++p.pos;
    }
    ++p.pos;
    run.copyright = text;
    run.copyrightSet = true;
    run.copyrightDefault = false;
    return true;
}

bool readVersion(Parser& p) {
    LinkRun& run = p.run;
    uint32_t values[3] = {0, 0, 0};
    int count = 0;
    while (count < 3 && nextArgument(p)) values[count++] = uint32_t(parseNumber(p.word));
    if (count < 2) return missingInput(p, "VERSION");
    run.versionMajor = values[0];
    run.versionMinor = values[1] >= 100 ? 0 : values[1];
    run.versionRevision = values[2] > 26 ? 0 : values[2];
    return true;
}

bool readDate(Parser& p) {
    LinkRun& run = p.run;
    uint32_t values[3];
    std::string words[3];
    for (int i = 0; i < 3; ++i) {
        if (!nextArgument(p)) return missingInput(p, "DATE <month, day, year>");
        words[i] = p.word;
        values[i] = uint32_t(parseNumber(p.word));
    }
    const uint32_t lower[3] = {1, 1, 1900}, upper[3] = {12, 31, 3000};
    for (int i = 0; i < 3; ++i)
        if (values[i] < lower[i] || values[i] > upper[i]) {
            // A date outside the calendar is input the linker cannot take.
            report(run, Msg::UnexpectedInput, {words[i], p.path});
            return false;
        }
    run.versionMonth = values[0];
    run.versionDay = values[1];
    run.versionYear = values[2];
    return true;
}

void setFlag(LinkRun& run, uint32_t flag) { run.header.moduleFlags |= flag; }

// Runs the handler of `command`; false when the parse must stop. `known`
// is cleared for a word that is no command.
bool runCommand(Parser& p, const std::string& command, bool& known) {
    LinkRun& run = p.run;
    known = true;
    if (command == "IMPORT") return readNameList(p, addImport, true);
    if (command == "INPUT") return readNameList(p, addInput, true);
    if (command == "EXPORT") return readNameList(p, addExport, true);
    if (command == "MODULE") return readNameList(p, addDependency, false);
    if (command == "TYPE") return readType(p);
    if (command == "DESCRIPTION") return readDescription(p, command);
    if (command == "SCREENNAME")
        return readLimitedName(p, command, run.screenName, format::kScreenNameMax, Msg::ScreenNameTooLong);
    if (command == "THREADNAME")
        return readLimitedName(p, command, run.threadName, format::kThreadNameMax, Msg::ThreadNameTooLong);
    if (command == "OUTPUT") {
        if (!run.outputPath.empty()) {
            report(run, Msg::MultipleOutputFiles, {p.path});
            return false;
        }
        return readPath(p, run.outputPath);
    }
    if (command == "CUSTOM") {
        if (!run.customPath.empty()) {
            report(run, Msg::MultipleCustomFiles, {p.path});
            return false;
        }
        return readPath(p, run.customPath);
    }
    if (command == "MAP" || command == "FULLMAP") {
        run.mapWanted = true;
        if (command == "FULLMAP") run.fullMap = true;
        if (nextArgument(p)) {
            run.mapPath = p.word;
            setDefaultExtension(run.mapPath, ".MAP", false);
        }
        return true;
    }
    if (command == "DEBUG") return run.debugWanted = true;
    if (command == "START") return readProcedureName(p, run.startName);
    if (command == "EXIT") return readProcedureName(p, run.exitName);
    if (command == "CHECK") return readProcedureName(p, run.checkName);
    if (command == "REENTRANT") return setFlag(run, format::FlagReentrant), true;
    if (command == "MULTIPLE") return setFlag(run, format::FlagMultiple), true;
    if (command == "SYNCHRONIZE") return setFlag(run, format::FlagSynchronize), true;
    if (command == "PSEUDOPREEMPTION") return setFlag(run, format::FlagPseudoPreemption), true;
    if (command == "VERSION") return readVersion(p);
    if (command == "COPYRIGHT") return readCopyright(p, command);
    if (command == "MESSAGES") return readPath(p, run.messagePath);
    if (command == "HELP") return readPath(p, run.helpPath);
    if (command == "DATE") return readDate(p);
    if (command == "VERBOSE") return run.verbose = true;
    if (command == "STACK" || command == "STACKSIZE") return readStackSize(p);
    if (command == "SHARELIB") return readPath(p, run.sharedLibraryPath);
    if (command == "XDCDATA") return readPath(p, run.xdcDataPath);
    if (command == "OS_DOMAIN") return setFlag(run, format::FlagOsDomain), true;
    if (command == "CODESTART") return readNumber(p, run.codeStart);
    known = false;
    return false;
}

}  // namespace

int32_t parseNumber(std::string_view word, bool* overflow) {
    if (overflow) *overflow = false;
    std::size_t i = 0;
    bool negative = false;
    if (i < word.size() && word[i] == '-') {
        negative = true;
        ++i;
    }
    uint32_t base = 10, value = 0;
    for (; i < word.size(); ++i) {
        char c = word[i];
        uint32_t digit;
        if (c >= '0' && c <= '9')
            digit = uint32_t(c - '0');
        else if (c >= 'a' && c <= 'f')
            digit = uint32_t(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            digit = uint32_t(c - 'A' + 10);
        else if (c == 'x' || c == 'X') {
            base = 16;
            continue;
        } else
            break;
        uint64_t wide = uint64_t(value) * base + digit;
        if (overflow && wide > 0xFFFFFFFFull) *overflow = true;
        value = uint32_t(wide);
    }
    if (negative) value = 0u - value;
    return int32_t(value);
}

bool parseDecimal(std::string_view word, uint32_t lower, uint32_t upper, uint32_t& value) {
    std::size_t i = 0;
    while (i < word.size() && isBlank(word[i])) ++i;
    uint64_t number = 0;
    bool digits = false;
    for (; i < word.size() && word[i] >= '0' && word[i] <= '9'; ++i) {
        number = number * 10 + uint64_t(word[i] - '0');
        if (number > 0xFFFFFFFFull) return false;  // overflow
        digits = true;
    }
    if (!digits || number < lower || number > upper) return false;
    value = uint32_t(number);
    return true;
}

namespace {

// Reads a whole definition or list file into a zero-terminated block (from
// memory when the run holds it there); FATAL 1 with `openErrorNumber` (or,
// in the P build with `systemError`, the open's error) when it cannot be
// opened, FATAL 3 when it cannot be read. Returns the file's size.
long readWholeText(LinkRun& run, const std::string& openPath, const std::string& messagePath, int openErrorNumber,
                   bool systemError, StorageBlock& text) {
    if (usesMemoryInputs(run)) {
        const std::string_view* bytes = findMemoryInput(run, openPath);
        if (!bytes) {
            explainOpenFailure(run, dos::NoSuchFile);
            report(run, Msg::CantOpenFile, Fatal, 1,
                   {messagePath, systemError ? int(dos::NoSuchFile) : openErrorNumber});
        }
        text = allocateZeroed(run, bytes->size() + 1);
        std::copy(bytes->begin(), bytes->end(), text.data());
        return long(bytes->size());
    }
    int error = 0;
    dos::File file = openForReading(run, openPath, error);
    if (!file.isOpen()) report(run, Msg::CantOpenFile, Fatal, 1, {messagePath, systemError ? error : openErrorNumber});
    long size = file.seekEnd();
    if (size < 0) report(run, Msg::ReadProblem, {messagePath, -1});
    text = allocateZeroed(run, std::size_t(size) + 1);
    if (size > 0 && file.readAt(0, text.data(), std::size_t(size)) != size)
        report(run, Msg::ReadProblem, {messagePath, -1});
    file.close();
    return size;
}

}  // namespace

bool parseDefinitionFile(LinkRun& run, const std::string& path) {
    StorageBlock text;
    long size = readWholeText(run, path, path, 1, run.buildLetter == 'P', text);
    while (size > 0 && text.data()[size - 1] == 26) --size;
    text.data()[size] = 0;

    std::vector<std::string> listChain;
    Parser p{run, path, reinterpret_cast<const char*>(text.data()), 0, std::string(), &listChain};
    while (nextCommand(p)) {
        std::string command = p.word;
        bool known = true;
        if (runCommand(p, command, known)) continue;
        if (!known) report(run, Msg::UnexpectedInput, {command, path});
        return false;
    }
    if (run.copyrightDefault) run.copyright = formatText("Copyright (c) %u. All rights reserved.", {run.versionYear});
    return true;
}

}  // namespace linker

// Reading the environment and the command line into GeneratorSettings.
//
// An argument that does not start with the switch character names the
// program. A switch argument holds switch letters (case-blind), read left
// to right; blanks and the switch character between them are skipped. A
// letter that takes a value takes the characters up to the next blank,
// switch character or the end of the argument. The letters c, i, n and o
// open a group whose sub-letters run to the end of the argument or the next
// switch character. Every unknown letter ends the run with its message and
// the usage text.
#include <ostream>

#include "dos/dos.h"
#include "makegen/generator.h"

namespace makegen {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::optional<std::string> environmentValue(const char* name) {
    std::string value = dos::getEnvironment(name);
    if (value.empty()) return std::nullopt;
    return value;
}

// The cursor over one switch argument.
struct SwitchReader {
    const std::string& text;
    std::size_t pos;
    char switchChar;

    bool atEnd() const { return pos >= text.size(); }
    char current() const { return text[pos]; }
    // Takes a value: up to a blank, the switch character or the end.
    std::string takeValue() {
        std::size_t start = pos;
        while (!atEnd() && !isBlank(current()) && current() != switchChar) ++pos;
        return text.substr(start, pos - start);
    }
};

[[noreturn]] void illegal(const char* what, char typed, GeneratorSettings& settings, dos::Console& console) {
    console.err << "GMF386: illegal " << what << typed << "\n";
    printUsage(settings, console);
}

void fileSubLetter(GeneratorSettings& settings, SwitchReader& reader, char typed, dos::Console& console) {
    NameList* list = nullptr;
    const char* defaultExtension = "";
    std::optional<std::string> matchExtension;
    switch (lowerAscii(typed)) {
    case 'e':
        list = &settings.exportList;
        defaultExtension = ".IMP";
        matchExtension = ".IMP";
        break;
    case 'i':
        list = &settings.import;
        defaultExtension = ".IMP";
        matchExtension = ".IMP";
        break;
    case 'm':
        list = &settings.module;
        defaultExtension = ".HLM";
        break;
    case 's':
        list = &settings.objlst;
        defaultExtension = ".OBJ";
        matchExtension = ".OBJ";
        break;
    default: illegal("custom option ", typed, settings, console);
    }
    std::string value = reader.takeValue();
    if (value.find_first_of("?*") != std::string::npos)
        addWildcardSpec(*list, value, matchExtension);
    else
        addFileSpec(*list, value, defaultExtension);
}

void librarySubLetter(GeneratorSettings& settings, char typed, dos::Console& console) {
    const char* importMacro = nullptr;
    const char* moduleName = nullptr;
    switch (lowerAscii(typed)) {
    case 'a':
        importMacro = "$(serioimp)";
        moduleName = "SERIO";
        break;
    case 'd':
        importMacro = "$(dirsvcimp)";
        moduleName = "DirSvc";
        break;
    case 'm':
        importMacro = "$(numeriximp)";
        moduleName = "Numerix";
        break;
    case 'n':
        importMacro = "$(scrkitimp)";
        moduleName = "ScrKit";
        break;
    case 's':
        importMacro = "$(berknetimp)";
        moduleName = "BERKNET";
        break;
    case 't':
        importMacro = "$(tranzimp)";
        moduleName = "TRANZ";
        break;
    default: illegal("import option ", typed, settings, console);
    }
    addLiteral(settings.import, importMacro);
    addLiteral(settings.module, moduleName);
}

void flagSubLetter(GeneratorSettings& settings, char typed, dos::Console& console) {
    switch (lowerAscii(typed)) {
    case 'm': settings.options[OptMulti].enabled = true; break;
    case 'p': settings.options[OptPseudo].enabled = true; break;
    case 'r': settings.options[OptReentrant].enabled = true; break;
    case 's': settings.options[OptSynchronize].enabled = true; break;
    default: illegal("HLM option ", typed, settings, console);
    }
}

void otherSubLetter(GeneratorSettings& settings, SwitchReader& reader, char typed, dos::Console& console) {
    OptionIndex index;
    switch (lowerAscii(typed)) {
    case 'b': index = OptSharelib; break;
    case 'c': index = OptCheck; break;
    case 'd': index = OptXdcdata; break;
    case 'h': index = OptHelp; break;
    case 'm': index = OptMessage; break;
    case 's': index = OptStart; break;
    case 'u': index = OptCustom; break;
    case 'x': index = OptExit; break;
    default: illegal("O option ", typed, settings, console);
    }
    settings.options[index].enabled = true;
    settings.options[index].value = reader.takeValue();
}

// Reads the sub-letters of one group up to the end of the argument or the
// next switch character (which the caller then skips).
void readGroup(char group, GeneratorSettings& settings, SwitchReader& reader, dos::Console& console) {
    while (!reader.atEnd() && reader.current() != reader.switchChar) {
        char typed = reader.current();
        ++reader.pos;
        if (isBlank(typed)) continue;
        switch (group) {
        case 'c': fileSubLetter(settings, reader, typed, console); break;
        case 'i': librarySubLetter(settings, typed, console); break;
        case 'n': flagSubLetter(settings, typed, console); break;
        default: otherSubLetter(settings, reader, typed, console); break;
        }
    }
}

void readSwitchArgument(const std::string& argument, GeneratorSettings& settings, dos::Console& console) {
    SwitchReader reader{argument, 1, settings.switchChar};
    while (!reader.atEnd()) {
        char typed = reader.current();
        ++reader.pos;
        if (isBlank(typed) || typed == settings.switchChar) continue;
        char letter = lowerAscii(typed);
        switch (letter) {
        case '?': printUsage(settings, console);
        case 'c':
        case 'i':
        case 'n':
        case 'o': readGroup(letter, settings, reader, console); break;
        case 'f': settings.makefileName = reader.takeValue(); break;
        case 'l': settings.includeDirectories = reader.takeValue(); break;
        case 's': settings.stackText = reader.takeValue(); break;
        case 'p': settings.packAfterLinking = true; break;
        case 'x': settings.screenName = "None"; break;
        case 'z':
            settings.linkStyle = LinkStyle::HLMLINKx;
            settings.directiveExtension = "DEF";
            break;
        default: illegal("option ", typed, settings, console);
        }
    }
}

}  // namespace

GeneratorEnvironment readGeneratorEnvironment() {
    GeneratorEnvironment environment;
    environment.switchar = environmentValue("SWITCHAR");
    environment.gmf386 = environmentValue("GMF386");
    environment.ccf386 = environmentValue("CCF386");
    environment.gmfver = environmentValue("GMFVER");
    environment.silent = environmentValue("SILENT");
    return environment;
}

void parseCommandLine(GeneratorSettings& settings, const std::vector<std::string>& arguments,
                      const GeneratorEnvironment& environment, dos::Console& console) {
    if (environment.switchar && !environment.switchar->empty()) settings.switchChar = (*environment.switchar)[0];
    std::vector<std::string> all;
    if (environment.gmf386) all.push_back(*environment.gmf386);
    all.insert(all.end(), arguments.begin(), arguments.end());
    settings.compileOptions = environment.ccf386;
    settings.versionSource = environment.gmfver;
    settings.silent = environment.silent.has_value();

    if (all.empty()) printUsage(settings, console);

    // "--help", "-h" and "--version" would otherwise become the program's
    // name: they ask for the usage text or the version instead, before
    // anything else is read. An argument that begins with the switch
    // character stays a switch argument (with SWITCHAR=- "-h" is the
    // illegal option h, as always).
    for (const std::string& argument : all) {
        if (argument.empty() || argument[0] == settings.switchChar) continue;
        if (argument == "--help" || argument == "-h") printHelp(settings, console);
        if (argument == "--version") printVersion(console);
    }

    addLiteral(settings.import, "$(corelibimp)");
    addLiteral(settings.module, "CoreLib");

    for (const std::string& argument : all) {
        if (argument.empty() || argument[0] != settings.switchChar)
            settings.programName = argument;
        else
            readSwitchArgument(argument, settings, console);
    }

    if (settings.objlst.empty()) addFileSpec(settings.objlst, settings.programName, ".OBJ");
    addLiteral(settings.objlst, "$(startup)");
    settings.options[OptScreen].enabled = true;
    settings.options[OptScreen].value = settings.screenName;
    settings.options[OptThread].enabled = true;
    settings.options[OptThread].value = "$^&__P ";
}

}  // namespace makegen

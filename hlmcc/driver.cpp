// The compile driver's command line, the tools' command lines, and the run:
// per source, a temporary beside the object, the compiler or nasm into it,
// omfconv from it into the object, the temporary removed (or, for a compile
// with debugging information, kept as NAME.o beside the object).
#include "hlmcc/driver.h"

#include <cstdlib>

#include "dos/dos.h"
#include "dos/process.h"

#ifndef HLM_KIT_VERSION
// Used only when the build does not define HLM_KIT_VERSION itself; run prints the value for
// --version.
#define HLM_KIT_VERSION "unknown"
#endif

namespace hlmcc {

// compilerCommand puts these after the CC words and before the user's options, so where the
// compiler lets the last of two contrary options decide, the user's wins. GNU assembly sources get
// them as well. With -nostdinc the standard header directories are not searched, so headers must
// come from the directories named on the command line.
const std::vector<std::string> kitCompilerFlags = {
    "-m32",      "-ffreestanding", "-fno-pic", "-fno-common", "-fno-stack-protector", "-fno-asynchronous-unwind-tables",
    "-nostdinc",
};

namespace {

const char usageText[] =
    "usage: hlmcc [compiler options] -c SOURCE... [-o OBJECT]\n"
    "  Compiles each SOURCE into a 386 object for the module linker hlmlinkr:\n"
    "  C (.c) with the compiler from CC (default gcc; clang works too), GNU\n"
    "  assembly (.s, .S) with the same compiler, nasm sources (.asm) with\n"
    "  nasm -f obj, then converts the result with omfconv. C is compiled with\n"
    "  -m32 -ffreestanding -fno-pic -fno-common -fno-stack-protector\n"
    "  -fno-asynchronous-unwind-tables -nostdinc and the kit's header directory\n"
    "  after your own -I directories. Other options go to the compiler as given;\n"
    "  nasm gets the -I, -D and -U options. Without -o, dir/name.c makes name.OBJ\n"
    "  in the current directory. -MD/-MMD write name.d beside the object, naming\n"
    "  the object. With debugging information (-g, -gN, -ggdb, -gdwarf-N, ...),\n"
    "  the compiler's ELF object of a C or GNU assembly source is kept too, as\n"
    "  name.o beside the object (CALC.OBJ -> CALC.o): hlmrun --gdb reads the ELF\n"
    "  objects beside the module for source lines, parameters and variables.\n"
    "  --help     show this text\n"
    "  --version  show the kit's version\n";

// Compiler options whose argument is the next word.
bool takesSeparateArgument(const std::string& option) {
    // Only the exact word matches: "-I" takes the next word, while "-Iinclude" carries its own
    // value. parseArguments and makesDebugInformation both step over arguments by this list; an
    // option left out of it would have its argument read as a source or as a switch of its own.
    static const char* const options[] = {
        "-I",
        "-D",
        "-U",
        "-include",
        "-imacros",
        "-isystem",
        "-idirafter",
        "-iquote",
        "-iprefix",
        "-iwithprefix",
        "-iwithprefixbefore",
        "-isysroot",
        "-imultilib",
        "-MF",
        "-MT",
        "-MQ",
        "-x",
        "-Xpreprocessor",
        "-Xassembler",
        "-Xclang",
        "-Xlinker",
        "-L",
        "-T",
        "--param",
        "-target",
        "-aux-info",
        "-idirafter",
        "-Xarch_host",
    };
    for (const char* known : options)
        if (option == known) return true;
    return false;
}

// With position 0, rfind can match only at the start, so the rest of the text is not searched. An
// empty prefix always matches, which debugLevelOption relies on for plain -g.
bool startsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// Changes only the ASCII letters A to Z, whatever the locale; other bytes stay as they are.
std::string lowered(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return text;
}

// "dir/calc.OBJ" -> "dir/calc.d".
std::string dependencyFileFor(const std::string& object) {
    std::string::size_type slash = object.find_last_of('/');
    std::string::size_type dot = object.find_last_of('.');
    // A dot before the last slash belongs to a directory. For "out.d/calc" the dot is at 3 and the
    // slash at 5, so the result is "out.d/calc.d" and the directory name is not cut.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return object + ".d";
    return object.substr(0, dot) + ".d";
}

// Flushed at once, so the text does not wait in the stream's buffer while a tool started later
// writes messages of its own.
void report(dos::Console& console, const std::string& text) {
    console.err << "hlmcc: " << text << "\n";
    console.err.flush();
}

// The temporary the tool writes: created empty and exclusively beside the
// object, so nothing else is overwritten, and removed again by the destructor.
class Temporary {
public:
    // A constructor has no status to return, so failure shows as an empty hostPath(). The caller
    // must test that before it hands the path to a tool.
    Temporary(const std::string& object, dos::Console& console) {
        int error = 0;
        dos::File file = dos::createTemporaryFor(object, dosPath_, error);
        if (!file.isOpen()) {
            report(console,
                   object + ": cannot create a temporary file beside it (error " + std::to_string(error) + ")");
            return;
        }
        // The tool opens the file again by its name; from here on only the name is held, not an
        // open handle.
        file.close();
        // A path that cannot be resolved gives the same empty hostPath_ as a failed creation,
        // while dosPath_ stays set so that the destructor still deletes the file.
        if (dos::resolvePath(dosPath_, hostPath_) != 0) hostPath_.clear();
    }
    // Runs on each way out of the scope, early returns and exceptions included. An empty dosPath_
    // means there is no file left to remove, as after a successful keepAs.
    ~Temporary() {
        // The compiler removes its output itself when it fails; that is fine.
        if (!dosPath_.empty()) dos::deleteFile(dosPath_);
    }
    // Two copies would both own one name, and the second destructor would delete a file that is no
    // longer its own.
    Temporary(const Temporary&) = delete;
    Temporary& operator=(const Temporary&) = delete;
    const std::string& hostPath() const { return hostPath_; }
    // Puts the finished temporary in place of `finalPath` by one rename, so
    // that name holds either its earlier file or the whole new one; it is no
    // longer removed then. 0 or an errno (the temporary is still removed).
    int keepAs(const std::string& finalPath) {
        int error = dos::replaceWithTemporary(dosPath_, finalPath);
        // Cleared only after the rename succeeded; on an error the destructor still has the name
        // and removes the file.
        if (error == 0) dosPath_.clear();
        return error;
    }

private:
    // The name for the dos:: file calls; while it is set, the destructor deletes that file.
    std::string dosPath_;
    // The same file under the path the tools are given; empty when the temporary cannot be used.
    std::string hostPath_;
};

// For a -g... word: 1 when it asks for debugging information, 0 when it
// turns it off, -1 when it does neither (-gz, -gsplit-dwarf, -gno-..., and
// -gtoggle, which the caller handles).
int debugLevelOption(const std::string& word) {
    if (!startsWith(word, "-g")) return -1;
    std::string rest = word.substr(2);
    // -g, -ggdb and the debugger tunings clang also takes, each with an
    // optional level: 0 is off.
    for (const char* tuning : {"", "gdb", "lldb", "sce", "dbx"}) {
        // The empty tuning matches every word and is tried first. For "-ggdb3" it leaves the level
        // "gdb3", which is not a number, so the loop goes on; "gdb" then leaves "3" and the result
        // is 1.
        if (!startsWith(rest, tuning)) continue;
        std::string level = rest.substr(std::string(tuning).size());
        if (level.find_first_not_of("0123456789") != std::string::npos) continue;
        // No level counts as on, and so does a level with a digit other than 0: "-g" and "-g2"
        // give 1, "-g0" and "-ggdb0" give 0.
        return level.empty() || level.find_first_not_of('0') != std::string::npos ? 1 : 0;
    }
    if (rest == "dwarf" || rest == "line-tables-only" || rest == "line-directives-only" || rest == "mlt") return 1;
    // The size test demands at least one digit after the six characters of "dwarf-". That number
    // is a DWARF version, not a level, so it is not compared with 0: "-gdwarf-4" gives 1.
    if (startsWith(rest, "dwarf-") && rest.size() > 6 && rest.find_first_not_of("0123456789", 6) == std::string::npos)
        return 1;
    return -1;
}

// An unset, empty or blank variable gives the fallback as a single word. Otherwise the value may
// hold options too: CC="gcc -g" gives two words.
std::vector<std::string> commandFromEnvironment(const char* variable, const char* fallback) {
    const char* value = std::getenv(variable);
    std::vector<std::string> words;
    if (value != nullptr) {
        try {
            words = splitCommand(value);
        } catch (const dos::ProgramExit& error) {
            // Thrown again with the variable's name in front, since the user would otherwise look
            // for the bad quote on the command line: "CC: a ' quote is not closed".
            throw dos::ProgramExit{2, std::string(variable) + ": " + error.text};
        }
    }
    if (words.empty()) words.push_back(fallback);
    return words;
}

}  // namespace

// The order of the tests matters: the options hlmcc handles itself come before the general branch
// that passes a word on to the compiler. --help and --version only set a flag, so a wrong option
// after them still throws.
Invocation parseArguments(const std::vector<std::string>& args) {
    Invocation result;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--help" || arg == "-h") {
            result.help = true;
        } else if (arg == "--version") {
            result.version = true;
        } else if (arg == "-c") {
            result.compileOnly = true;
        } else if (arg == "-o") {
            if (i + 1 >= args.size()) throw dos::ProgramExit{2, "-o needs a file name"};
            // A later -o replaces an earlier one. The word never enters options, because
            // compilerCommand adds its own -o with the temporary.
            result.output = args[++i];
        } else if (startsWith(arg, "-o")) {
            result.output = arg.substr(2);
        } else if (arg == "-E" || arg == "-S" || arg == "-M" || arg == "-MM") {
            throw dos::ProgramExit{2, arg + " is not available: hlmcc only makes objects (-c)"};
        } else if (arg == "-gsplit-dwarf" || arg == "-gsplit-dwarf=split") {
            // The compiler would name the .dwo file after hlmcc's temporary.
            throw dos::ProgramExit{2, arg +
                                          " is not available: the debugging information stays in the ELF object, "
                                          "kept as NAME.o beside the object"};
        } else if (arg.size() > 1 && arg[0] == '-') {
            // The order and spelling are kept, since later compiler options can override earlier
            // ones. A lone "-" fails the size test above and lands among the sources, where run
            // turns it down as an unknown kind.
            result.options.push_back(arg);
            std::string nasmOption;  // the option as nasm takes it, if it is one nasm shares
            if (takesSeparateArgument(arg)) {
                if (i + 1 >= args.size()) throw dos::ProgramExit{2, arg + " needs an argument"};
                const std::string& value = args[++i];
                result.options.push_back(value);
                // Joins the two words for nasm, so "-D" and "X=1" become "-DX=1"; the compiler
                // still gets them as two.
                if (arg == "-I" || arg == "-D" || arg == "-U") nasmOption = arg + value;
            } else if (startsWith(arg, "-I") || startsWith(arg, "-D") || startsWith(arg, "-U")) {
                nasmOption = arg;
            }
            if (!nasmOption.empty()) result.nasmOptions.push_back(nasmOption);
            // The option also stays in options, so the compiler writes the file while compiling.
            // The flag makes compilerCommand add the names and makes run start a separate nasm
            // run.
            if (arg == "-MD" || arg == "-MMD") result.dependencies = true;
            if (arg == "-MF") result.dependencyFileGiven = true;
            if (arg == "-MT" || arg == "-MQ") result.dependencyTargetGiven = true;
        } else {
            result.sources.push_back(arg);
        }
    }
    return result;
}

std::vector<std::string> splitCommand(const std::string& text) {
    std::vector<std::string> words;
    std::string word;
    // Tells an empty quoted word from no word at all: "gcc ''" gives two words, the second empty,
    // while repeated blanks add none.
    bool inWord = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == ' ' || c == '\t' || c == '\n') {
            if (inWord) words.push_back(word);
            word.clear();
            inWord = false;
            continue;
        }
        // Set before the character is examined, so that a quote or a backslash opens a word too.
        inWord = true;
        if (c == '\\') {
            if (++i >= text.size()) throw dos::ProgramExit{2, "a backslash ends the command"};
            word += text[i];
        } else if (c == '\'') {
            std::string::size_type end = text.find('\'', i + 1);
            if (end == std::string::npos) throw dos::ProgramExit{2, "a ' quote is not closed"};
            // Quoted text is added to the current word, so pieces that touch become one: -D'A B'C
            // gives "-DA BC".
            word += text.substr(i + 1, end - i - 1);
            // Stops on the closing quote; the loop's own step then moves past it.
            i = end;
        } else if (c == '"') {
            for (++i;; ++i) {
                if (i >= text.size()) throw dos::ProgramExit{2, "a \" quote is not closed"};
                if (text[i] == '"') break;
                // Within double quotes a backslash is dropped only before a double quote or
                // another backslash; before any other character it stays in the word.
                if (text[i] == '\\' && i + 1 < text.size() && (text[i + 1] == '"' || text[i + 1] == '\\')) ++i;
                word += text[i];
            }
        } else {
            word += c;
        }
    }
    // The last word usually has no blank after it to end it.
    if (inWord) words.push_back(word);
    return words;
}

SourceKind kindOf(const std::string& source) {
    std::string::size_type slash = source.find_last_of('/');
    std::string::size_type dot = source.find_last_of('.');
    // A dot in a directory name is no extension: "src.c/main" is Unknown.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return SourceKind::Unknown;
    std::string extension = source.substr(dot + 1);
    // Upper and lower case are listed one by one here, while nasm's extensions match in any mix of
    // cases.
    if (extension == "c" || extension == "C") return SourceKind::C;
    if (extension == "s" || extension == "S") return SourceKind::GnuAssembly;
    if (lowered(extension) == "asm" || lowered(extension) == "nasm") return SourceKind::Nasm;
    return SourceKind::Unknown;
}

std::string defaultObjectName(const std::string& source) {
    std::string::size_type slash = source.find_last_of('/');
    std::string name = slash == std::string::npos ? source : source.substr(slash + 1);
    std::string::size_type dot = name.find_last_of('.');
    // A leading dot is not taken for an extension, so the base name never becomes empty: ".c"
    // gives ".c.OBJ".
    if (dot != std::string::npos && dot > 0) name.resize(dot);
    return name + ".OBJ";
}

bool makesDebugInformation(const std::vector<std::string>& words) {
    bool on = false;
    // Kept apart from the level because -gtoggle acts on the final outcome wherever it stands:
    // "-gtoggle -g" gives false, -gtoggle alone gives true, and two of them cancel out.
    bool toggled = false;
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (takesSeparateArgument(words[i])) {
            ++i;  // "-D -g" defines a macro
            continue;
        }
        if (words[i] == "-gtoggle") {
            toggled = !toggled;
            continue;
        }
        int level = debugLevelOption(words[i]);
        // A result of -1 leaves the state alone, so "-g -gz" stays on, while "-g -g0" ends off.
        if (level >= 0) on = level == 1;
    }
    return on != toggled;
}

std::string debugObjectName(const std::string& object) {
    std::string::size_type slash = object.find_last_of('/');
    std::string::size_type leaf = slash == std::string::npos ? 0 : slash + 1;
    std::string::size_type dot = object.find_last_of('.');
    std::string stem = object;
    // The dot must come after the first character of the leaf, so neither a directory's dot nor a
    // leading one is cut: "dir/.OBJ" gives "dir/.OBJ.o".
    if (dot != std::string::npos && dot > leaf) stem.resize(dot);
    std::string name = stem + ".o";
    // "CALC.O" would give "CALC.o", the same name when case is ignored, so the empty string tells
    // run to keep no ELF file.
    return lowered(name) == lowered(object) ? std::string() : name;
}

std::vector<std::string> compilerCommand(const std::vector<std::string>& compiler, const Invocation& invocation,
                                         const std::string& source, const std::string& object,
                                         const std::string& temporary, const std::string& includeDirectory) {
    std::vector<std::string> command = compiler;
    command.insert(command.end(), kitCompilerFlags.begin(), kitCompilerFlags.end());
    command.insert(command.end(), invocation.options.begin(), invocation.options.end());
    if (!includeDirectory.empty()) command.push_back("-I" + includeDirectory);
    if (invocation.dependencies) {
        // Left alone, the compiler would name the temporary in the rule and
        // write the file under the temporary's name.
        if (!invocation.dependencyTargetGiven) command.insert(command.end(), {"-MT", object});
        if (!invocation.dependencyFileGiven) command.insert(command.end(), {"-MF", dependencyFileFor(object)});
    }
    // The user's own -c and -o were taken out by parseArguments, so these are the ones that count.
    command.insert(command.end(), {"-c", "-o", temporary});
    // .C is C here, not C++ as the compiler would take it.
    if (kindOf(source) == SourceKind::C) command.insert(command.end(), {"-x", "c"});
    // The source comes last because -x affects only the files after it. GNU assembly gets no -x
    // here, so the compiler can tell .s from .S, which it preprocesses, by the extension.
    command.push_back(source);
    return command;
}

std::vector<std::string> assemblerCommand(const std::vector<std::string>& nasm, const Invocation& invocation,
                                          const std::string& source, const std::string& temporary) {
    std::vector<std::string> command = nasm;
    command.insert(command.end(), {"-f", "obj"});
    // Only the shared -I, -D and -U options go along; the other compiler options mean nothing, or
    // something else, to nasm.
    command.insert(command.end(), invocation.nasmOptions.begin(), invocation.nasmOptions.end());
    command.insert(command.end(), {"-o", temporary, source});
    return command;
}

std::vector<std::string> assemblerDependencyCommand(const std::vector<std::string>& nasm, const Invocation& invocation,
                                                    const std::string& source, const std::string& object) {
    std::vector<std::string> command = nasm;
    command.insert(command.end(), {"-f", "obj"});
    // The same options as for assembling, so that %include files are searched and conditions
    // decided alike in both runs.
    command.insert(command.end(), invocation.nasmOptions.begin(), invocation.nasmOptions.end());
    command.insert(command.end(), {"-M", "-MF", dependencyFileFor(object), "-MT", object, source});
    return command;
}

int run(const std::vector<std::string>& args, dos::Console& console) {
    try {
        Invocation invocation = parseArguments(args);
        if (invocation.help) {
            console.out << usageText;
            return 0;
        }
        if (invocation.version) {
            console.out << "hlmcc (hlmkit) " << HLM_KIT_VERSION << "\n";
            return 0;
        }
        if (invocation.sources.empty()) throw dos::ProgramExit{2, "no source file given"};
        if (!invocation.compileOnly)
            throw dos::ProgramExit{2, "only compiling is done here: give -c (link with hlmlinkr)"};
        if (!invocation.output.empty() && invocation.sources.size() > 1)
            throw dos::ProgramExit{
                2, "-o names one object, but " + std::to_string(invocation.sources.size()) + " sources were given"};
        // All names are checked before the first tool starts, so one wrong name at the end does
        // not leave the earlier sources compiled.
        for (const std::string& source : invocation.sources)
            if (kindOf(source) == SourceKind::Unknown)
                throw dos::ProgramExit{2, source + ": not a source hlmcc knows (.c, .s, .S, .asm)"};

        std::string programDir = dos::programDirectory();
        std::string converter = programDir + "/omfconv";
        // The converter is looked for beside hlmcc only, not in PATH, and before compiling, so
        // that no compile is done in vain.
        if (programDir.empty() || dos::testAccess(converter) != 0) {
            report(console, "the converter omfconv is not beside hlmcc (in " + programDir + ")");
            return 1;
        }
        std::string includeDirectory = dos::kitIncludeDirectory();

        // The first failure ends the run with that status: objects made before it stay, and later
        // sources are not tried.
        for (const std::string& source : invocation.sources) {
            std::string object = invocation.output.empty() ? defaultObjectName(source) : invocation.output;
            Temporary temporary(object, console);
            if (temporary.hostPath().empty()) return 1;
            std::vector<std::string> command;
            bool debugging = false;  // the compiler's ELF object is kept for the debugger
            if (kindOf(source) == SourceKind::Nasm) {
                std::vector<std::string> nasm = commandFromEnvironment("NASM", "nasm");
                if (invocation.dependencies) {
                    // Runs before the assembly; if it fails, the object is left untouched.
                    int status =
                        dos::runProgram(assemblerDependencyCommand(nasm, invocation, source, object), "hlmcc: ");
                    if (status != 0) return status;
                }
                command = assemblerCommand(nasm, invocation, source, temporary.hostPath());
            } else {
                std::vector<std::string> compiler = commandFromEnvironment("CC", "gcc");
                // CC may ask for debugging information itself. The words are joined in
                // compilerCommand's order, so -g0 among the options turns off a -g in CC. The
                // kit's flags are left out because none of them starts with -g.
                std::vector<std::string> words = compiler;
                words.insert(words.end(), invocation.options.begin(), invocation.options.end());
                debugging = makesDebugInformation(words);
                command = compilerCommand(compiler, invocation, source, object, temporary.hostPath(), includeDirectory);
            }
            int status = dos::runProgram(command, "hlmcc: ");
            if (status != 0) return status;
            // Empty for two reasons: no debugging information was asked for, or the name would
            // clash with the object. The second is reported, and both then take the plain
            // conversion below.
            std::string kept = debugging ? debugObjectName(object) : std::string();
            if (debugging && kept.empty())
                report(console, object +
                                    ": the ELF object with the debugging information is not kept: it would take "
                                    "this object's own name (name the object .OBJ)");
            if (kept.empty()) {
                // omfconv reads the temporary; its messages name the source.
                status = dos::runProgram({converter, "--name", source, temporary.hostPath(), object}, "hlmcc: ");
                if (status != 0) return status;
                continue;
            }
            // The ELF object is kept too. The object is converted into a
            // temporary of its own, the ELF object put in place first and
            // the object last: a run that fails on the way leaves the
            // earlier object, older than the source, so make and ninja build
            // it again, never a new object beside an earlier ELF object.
            Temporary converted(object, console);
            if (converted.hostPath().empty()) return 1;
            status =
                dos::runProgram({converter, "--name", source, temporary.hostPath(), converted.hostPath()}, "hlmcc: ");
            if (status != 0) return status;
            // On success the temporary gives up its file, so its destructor leaves the kept ELF
            // object in place.
            if (int error = temporary.keepAs(kept); error != 0) {
                report(console, kept + ": cannot write the ELF object with the debugging information (error " +
                                    std::to_string(error) + ")");
                return 1;
            }
            // If this rename fails, the new ELF object stays and the object keeps its earlier
            // content; the converted temporary is removed on return.
            if (int error = converted.keepAs(object); error != 0) {
                report(console, object + ": cannot write the object (error " + std::to_string(error) + ")");
                return 1;
            }
        }
        return 0;
    } catch (const dos::ProgramExit& exit) {
        report(console, exit.text);
        console.err << "(hlmcc --help shows the usage)\n";
        console.err.flush();
        // Passes the status on to the caller, which must not print the text a second time. Failed
        // tools and file errors reported in the loop come back as return values instead.
        throw;
    }
}

}  // namespace hlmcc

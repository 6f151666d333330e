// hlmcc, the compile driver: turns C, GNU assembly and nasm sources into the
// 386 objects the module linker reads. Each source goes through its tool (the
// C compiler from CC with the kit's code generation flags and headers, or
// nasm -f obj) into a temporary file beside the object, then through omfconv
// into the object; the temporary is removed whatever happens, except that a
// compile with debugging information keeps it as NAME.o beside the object
// (hlmrun --gdb reads it there for the module's source lines and variables).
// The tools' messages reach the terminal unchanged and the first failing
// tool's status is hlmcc's.
#pragma once

#include <string>
#include <vector>

#include "dos/console.h"

namespace hlmcc {

enum class SourceKind { C, GnuAssembly, Nasm, Unknown };

// The command line, taken apart.
struct Invocation {
    bool help = false;
    bool version = false;
    bool compileOnly = false;          // -c was given
    std::string output;                // -o's file, "" when not given
    std::vector<std::string> options;  // everything else, in order, for the compiler
    std::vector<std::string> sources;
    std::vector<std::string> nasmOptions;  // the -I, -D and -U options, in nasm's joined form
    bool dependencies = false;             // -MD or -MMD
    bool dependencyFileGiven = false;      // -MF
    bool dependencyTargetGiven = false;    // -MT or -MQ
};

// A wrong command line throws dos::ProgramExit with status 2 and a text that
// says what is wrong; run prints it with the hint at --help.

// Throws that dos::ProgramExit for an option without its argument or a mode hlmcc does
// not have (-E, -S, -M, -MM: it only makes objects; -gsplit-dwarf: the
// debugging information stays in the ELF object).
Invocation parseArguments(const std::vector<std::string>& args);

// Splits a command held in an environment variable (CC, NASM) into words
// without a shell: blanks separate words, '...' and "..." quote (a backslash
// escapes the next character outside single quotes), and nothing else is
// special, so no expansion or command ever happens. Throws dos::ProgramExit{2} for an
// unterminated quote or escape; an empty or blank text gives no words.
std::vector<std::string> splitCommand(const std::string& text);

// By the name's extension: .c/.C are C, .s/.S GNU assembly, .asm/.nasm (any
// case) nasm.
SourceKind kindOf(const std::string& source);

// The object a source makes without -o: its base name with .OBJ, in the
// current directory (dir/calc.c -> calc.OBJ).
std::string defaultObjectName(const std::string& source);

// The flags every C source is compiled with, so its object is 32-bit,
// position-dependent, freestanding and carries nothing the converter refuses.
extern const std::vector<std::string> kitCompilerFlags;

// Whether a compiler command line (the CC words and the options, in order)
// makes debugging information: the last of -g, -gN, -ggdb[N], -gdwarf[-N],
// -gline-tables-only and the like decides (-g0 and -ggdb0 turn it off), and
// -gtoggle turns it around. Other -g... options (-gz, -gno-...) only shape
// debugging information asked for otherwise.
bool makesDebugInformation(const std::vector<std::string>& words);

// The name the compiler's ELF object is kept under when the compile makes
// debugging information: the object's name with its extension replaced by
// .o, in its directory (dir/CALC.OBJ -> dir/CALC.o); "" when that would be
// the object itself, matched case-blind as the file system helpers do (an
// object named NAME.o).
std::string debugObjectName(const std::string& object);

// The compiler's command line for one source: the CC words, the kit's flags,
// the user's options, the kit's header directory (after the user's, so their
// -I directories are searched first; none when `includeDirectory` is empty),
// the dependency target and file named after the object when -MD/-MMD asks
// for them without -MT/-MF, and the temporary ELF output.
std::vector<std::string> compilerCommand(const std::vector<std::string>& compiler, const Invocation& invocation,
                                         const std::string& source, const std::string& object,
                                         const std::string& temporary, const std::string& includeDirectory);

// nasm's command line for one source: -f obj, the user's -I/-D/-U options,
// the temporary output.
std::vector<std::string> assemblerCommand(const std::vector<std::string>& nasm, const Invocation& invocation,
                                          const std::string& source, const std::string& temporary);
// nasm's run that only writes the dependencies (-MD/-MMD given), named as
// for the compiler. nasm's own -MD, given while assembling, lists the source
// but not its %include files, so they come from a run with -M of their own.
std::vector<std::string> assemblerDependencyCommand(const std::vector<std::string>& nasm, const Invocation& invocation,
                                                    const std::string& source, const std::string& object);

// The whole run of hlmcc with these arguments (without the program name), its
// own messages on the console (the tools it runs write to the process's
// streams); returns the exit status, or throws dos::ProgramExit for a wrong
// command line once its text and the hint at --help are printed.
int run(const std::vector<std::string>& args, dos::Console& console);

}  // namespace hlmcc

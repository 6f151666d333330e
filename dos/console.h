// The console a program writes its standard output and error through and
// reads keys from, and the one way a program's run ends early.
//
// Every program's core takes a Console: main hands it the process's own
// (standard output, standard error, dos::readKey); an in-process test hands
// it a CapturedConsole, which collects both texts as strings and answers key
// reads from a script. A core ends its run by throwing ProgramExit. Every
// program's main is the one call
//
//     int main(int argc, char** argv) { return dos::runMain(argc, argv, tool::runTool); }
//
// which runs the core on the process console, takes a ProgramExit's status,
// flushes both streams (finishConsole) and returns the status.
#pragma once

#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace dos {

// Thrown to end a run with an exit status. `text` is for a program that ends
// with a closing text of its own (the installer's last line); empty otherwise.
struct ProgramExit {
    int status = 0;
    std::string text{};
};

// Where a program's console texts go and how it reads a key (dos::readKey's
// values: -1 at the end of input).
struct Console {
    std::ostream& out;
    std::ostream& err;
    std::function<int()> readKey;
};

// The process's own console: std::cout, std::cerr and dos::readKey.
Console& processConsole();

// The command line after the program's own name.
std::vector<std::string> programArguments(int argc, char** argv);

// A program's core: the command line after the program's name, the console;
// returns the exit status or throws ProgramExit.
using ProgramCore = std::function<int(const std::vector<std::string>& arguments, Console& console)>;

// Runs `core` on the process console with the command line of main, as
// described at the top; returns the status for main to return.
int runMain(int argc, char** argv, const ProgramCore& core);

// Flushes both streams and returns `status`. A failed write of standard
// output does not change the status here: a program that reports it does so
// in its core (see outputFailed).
int finishConsole(Console& console, int status);

// printf-style formatting into a string of whatever length the text needs.
std::string formatText(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Flushes standard output; true when a write to it has failed.
bool outputFailed(Console& console);

// A console for in-process tests: the texts are collected, key reads take the
// scripted keys in order and then -1, as at the end of input. Not copyable
// (the console refers to the members).
struct CapturedConsole {
    std::ostringstream outText, errText;
    std::vector<int> keys;
    std::size_t keysRead = 0;  // key reads so far, including those past the script
    Console console{outText, errText, [this] {
                        std::size_t at = keysRead++;
                        return at < keys.size() ? keys[at] : -1;
                    }};

    CapturedConsole() = default;
    explicit CapturedConsole(std::vector<int> scriptedKeys) : keys(std::move(scriptedKeys)) {}
    CapturedConsole(const CapturedConsole&) = delete;
    CapturedConsole& operator=(const CapturedConsole&) = delete;

    std::string out() const { return outText.str(); }
    std::string err() const { return errText.str(); }
};

}  // namespace dos

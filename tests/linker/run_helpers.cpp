// The linker tests' helpers: scratch directories, running the programs, and
// in-process runs.
#include "run_helpers.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

namespace run_helpers {

namespace fs = std::filesystem;

void ScratchDirectory::write(const std::string& name, const std::string& bytes) const {
    fs::path file = path() / name;
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary);
    out << bytes;
}

std::string ScratchDirectory::read(const std::string& name) const {
    std::ifstream in(path() / name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool ScratchDirectory::exists(const std::string& name) const { return fs::exists(path() / name); }

ProgramResult runProgram(const std::string& program, const std::string& arguments, const std::string& input,
                         const std::string& environment, const std::string& shellPrefix) {
    ProgramResult result;
    std::string inputFile = "/dev/null";
    fs::path base = fs::temp_directory_path() / ("linker_run_" + std::to_string(::getpid()));
    if (!input.empty()) {
        inputFile = base.string() + ".in";
        std::ofstream(inputFile, std::ios::binary) << input;
    }
    std::string errorsFile = base.string() + ".err";
    std::string command = shellPrefix + (shellPrefix.empty() ? "" : " ") + (environment.empty() ? "" : "env " + environment + " ") +
                          "'" + program + "' " + arguments + " <" + inputFile + " 2>" + errorsFile;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return result;
    char buffer[4096];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.console.append(buffer, got);
    int status = ::pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream errors(errorsFile, std::ios::binary);
    std::ostringstream text;
    text << errors.rdbuf();
    result.errors = text.str();
    std::error_code ignored;
    fs::remove(errorsFile, ignored);
    if (!input.empty()) fs::remove(inputFile, ignored);
    return result;
}

std::string banner(char letter) {
    return std::string("\r\nOrvane Halvern Loadable Module Linker, Version 2.71 ") + letter + " \r\n";
}

int runInProcess(linker::LinkRun& run, dos::CapturedConsole& captured, const std::string& argument) {
    run.console = &captured.console;
    try {
        return linker::runLinker(run, argument);
    } catch (const dos::ProgramExit& exit) {
        return exit.status;
    }
}

}  // namespace run_helpers

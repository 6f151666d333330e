// Fault injection and kill runs of the real programs: a job (a program, its
// arguments, environment, keys and the files it starts from) is run once
// cleanly to learn its complete outputs and how many write-like calls it
// makes, then once per call with that call failed, or killed at spread
// moments; after every run the directory must hold the inputs unchanged and,
// under each output name, nothing, the earlier file or the complete output.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/scratch.h"

namespace faults {

namespace fs = std::filesystem;

// Files under a directory: relative path ("/"-separated) -> bytes.
using Tree = std::map<std::string, std::string>;

Tree snapshot(const fs::path& root);
// Empties `root` and writes `tree` into it (directories as needed).
void restore(const fs::path& root, const Tree& tree);
using testsupport::readFile;

struct Job {
    std::string program;
    std::vector<std::string> args;
    // Added to the program's environment; "{root}" in a value stands for the
    // job's root directory.
    std::vector<std::pair<std::string, std::string>> environment;
    std::string keys;                  // standard input
    Tree files;                        // the working directory before the run (inputs, earlier outputs)
    std::string workingDirectory;      // relative to the job's root; "" for the root
    std::vector<std::string> outputs;  // relative paths the job writes (matched case-blind)
    // Applied to an output and to the complete one before they are compared,
    // for outputs that hold the time of the run; none when empty.
    std::function<std::string(const std::string&)> normalize;
};

struct Outcome {
    int status = -1;     // exit status when the program exited
    int signal = 0;      // the signal that ended it, else 0
    std::string output;  // standard output and standard error
};

// How a run is disturbed.
struct Disturbance {
    long failCall = 0;      // the write-like call that fails (1-based), 0 none
    std::string kind;       // enospc, eio, efbig or short
    std::string countFile;  // where the injector writes its count, "" none
    double killAfter = -1;  // seconds after the start to send SIGKILL, < 0 never
};

// Runs the job in `root` as it stands (no restore). With the environment
// variable HLM_FAULT_PROGRAMS set, the program of that name in that directory
// is run instead (to try another build of the kit).
Outcome run(const Job& job, const fs::path& root, const Disturbance& disturbance);

// What a check found wrong, one line per fault; empty when all is well.
// `killed` relaxes the checks that a killed program cannot meet: its status
// and message, and temporaries left behind (names ending in .TMP).
std::vector<std::string> checkLeftovers(const Job& job, const Tree& after, const Tree& complete, bool killed);

// Runs the job cleanly (it must succeed) and then with every counted call
// failed in turn (every kind for each call when there are at most
// `allKindsUpTo` calls, else the kinds in rotation), checking each run.
// Reports the findings as test failures.
void expectEveryFaultHandled(const Job& job, long allKindsUpTo = 40);

// Runs the job cleanly to time it, then kills it at `points` moments spread
// over that time, checking what is left each time.
void expectKillsHarmless(const Job& job, int points);

}  // namespace faults

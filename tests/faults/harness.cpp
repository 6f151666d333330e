// The fault and kill runs of harness.h: programs started with the fault
// injector preloaded (or killed on a timer), and the check of what they left.
#include "harness.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

#include "tests/support/scratch.h"

namespace faults {

namespace {

// Changes the ASCII letters a to z and leaves other bytes alone, whatever the locale, so path
// comparisons do not depend on the test machine's settings.
std::string upper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return text;
}

// The entries of `tree` whose path equals `path` case-blind.
std::vector<Tree::const_iterator> caseBlind(const Tree& tree, const std::string& path) {
    // The result holds iterators into the caller's tree, which must outlive it unchanged. There
    // can be several, since "Out.dat" and "OUT.DAT" are separate keys.
    std::vector<Tree::const_iterator> found;
    const std::string wanted = upper(path);
    for (auto it = tree.begin(); it != tree.end(); ++it)
        if (upper(it->first) == wanted) found.push_back(it);
    return found;
}

// A path without a slash comes back whole.
std::string baseName(const std::string& path) {
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The order sets the rotation in expectEveryFaultHandled, which indexes with a literal 4; a change
// in the number of kinds must be made there too.
const char* const kinds[] = {"enospc", "eio", "efbig", "short"};

}  // namespace

// Directories are skipped, so an empty one that a program leaves behind does not appear in the
// tree and cannot become a finding.
Tree snapshot(const fs::path& root) {
    Tree tree;
    for (auto& entry : fs::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file()) continue;
        tree[fs::relative(entry.path(), root).generic_string()] = readFile(entry.path());
    }
    return tree;
}

// Owner rights are added first, because files cannot be deleted from a directory without write
// permission. The iterator enters a directory after the loop body has handled it, so its rights
// are in place by then. Errors in this pass are ignored; remove_all throws if something still
// cannot be deleted. The root itself must exist and is kept.
void restore(const fs::path& root, const Tree& tree) {
    std::error_code ignored;
    for (auto& entry : fs::recursive_directory_iterator(root, ignored))
        fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    for (auto& entry : fs::directory_iterator(root)) fs::remove_all(entry.path());
    for (const auto& [path, bytes] : tree) {
        fs::path where = root / path;
        fs::create_directories(where.parent_path());
        std::ofstream(where, std::ios::binary) << bytes;
    }
}

// Translates the job and the disturbance into options for runProgram. The directory is used as it
// stands, so callers restore it first when they need a known start.
Outcome run(const Job& job, const fs::path& root, const Disturbance& disturbance) {
    std::string program = job.program;
    if (const char* other = std::getenv("HLM_FAULT_PROGRAMS")) program = std::string(other) + "/" + baseName(program);
    testsupport::RunOptions options;
    options.directory = job.workingDirectory.empty() ? root : root / job.workingDirectory;
    options.input = job.keys;
    options.errorsIntoOutput = true;
    // A copy, because the placeholders are replaced in place and the job is reused for later runs.
    options.environment = job.environment;
    for (auto& [name, value] : options.environment) {
        // Repeats until no placeholder is left: with root /t/job, "{root}/a:{root}/b" becomes
        // "/t/job/a:/t/job/b". The 6 is the length of "{root}".
        for (std::size_t at; (at = value.find("{root}")) != std::string::npos;) value.replace(at, 6, root.string());
    }
    // The injector is loaded to fail a call or to count calls. Timing and kill runs do neither and
    // go without it.
    if (disturbance.failCall > 0 || !disturbance.countFile.empty()) {
        options.environment.push_back({"LD_PRELOAD", FAULT_LIBRARY});
        if (disturbance.failCall > 0) {
            options.environment.push_back({"HLM_FAULT_CALL", std::to_string(disturbance.failCall)});
            options.environment.push_back({"HLM_FAULT_KIND", disturbance.kind});
        }
        if (!disturbance.countFile.empty()) options.environment.push_back({"HLM_FAULT_COUNT", disturbance.countFile});
    }
    // A program that hangs ends the run after a minute.
    options.killAfterSeconds = disturbance.killAfter >= 0 ? disturbance.killAfter : 60;
    testsupport::RunResult result = testsupport::runProgram(program, job.args, options);
    Outcome outcome;
    outcome.status = result.status;
    outcome.signal = result.signal;
    outcome.output = result.out;
    return outcome;
}

// Works in three passes: inputs must be unchanged, outputs must be in an allowed state, and
// anything else in the directory is a leftover. Findings accumulate, so one run can yield several.
std::vector<std::string> checkLeftovers(const Job& job, const Tree& after, const Tree& complete, bool killed) {
    std::vector<std::string> findings;
    std::set<std::string> outputs;
    for (const std::string& output : job.outputs) outputs.insert(upper(output));
    for (const auto& [path, bytes] : job.files) {
        // A starting file that is also an output is an earlier result which the job may replace;
        // the second pass judges it. Real inputs are looked up by exact spelling, so one renamed
        // to another case counts as gone.
        if (outputs.count(upper(path))) continue;
        auto found = after.find(path);
        if (found == after.end())
            findings.push_back("input " + path + " is gone");
        else if (found->second != bytes)
            findings.push_back("input " + path + " was changed");
    }
    for (const std::string& output : job.outputs) {
        auto present = caseBlind(after, output);
        // With two spellings there is no telling which file to judge, so the contents are not
        // compared.
        if (present.size() > 1) {
            findings.push_back("output " + output + " is there under " + std::to_string(present.size()) + " spellings");
            continue;
        }
        // A missing output is accepted, even where an earlier file existed.
        if (present.empty()) continue;
        const std::string& bytes = present[0]->second;
        auto earlier = caseBlind(job.files, output);
        auto finished = caseBlind(complete, output);
        // The earlier file must match byte for byte; normalize is used just for the comparison
        // with the complete output, where it is applied to both sides.
        bool isEarlier = !earlier.empty() && earlier[0]->second == bytes;
        bool isComplete =
            !finished.empty() &&
            (job.normalize ? job.normalize(finished[0]->second) == job.normalize(bytes) : finished[0]->second == bytes);
        if (!isEarlier && !isComplete)
            findings.push_back("output " + present[0]->first + " holds " + std::to_string(bytes.size()) +
                               " bytes that are neither the earlier file nor the complete output");
    }
    for (const auto& [path, bytes] : after) {
        if (job.files.count(path) || outputs.count(upper(path))) continue;
        const std::string name = upper(baseName(path));
        if (name == "PK.TMP") continue;  // the packer's work file, by its rules
        // Killed programs get no chance to clean up, so names like "A.TMP" pass. The length test
        // keeps the subtraction from wrapping on short names, and a bare ".TMP" is still reported.
        if (killed && name.size() > 4 && name.substr(name.size() - 4) == ".TMP") continue;
        findings.push_back("left behind: " + path + " (" + std::to_string(bytes.size()) + " bytes)");
    }
    return findings;
}

namespace {

// Reports a run's findings (at most `shown` lines) as one test failure.
void report(const std::string& what, long runs, const std::vector<std::string>& findings, std::size_t shown = 30) {
    // Printed even without findings, so the log shows how many runs took place. With 35 findings
    // and the default limit, the failure text has 30 lines and then "... and 5 more".
    std::printf("[ faults   ] %s: %ld runs, %zu findings\n", what.c_str(), runs, findings.size());
    if (findings.empty()) return;
    std::string text;
    for (std::size_t i = 0; i < findings.size() && i < shown; ++i) text += "  " + findings[i] + "\n";
    if (findings.size() > shown) text += "  ... and " + std::to_string(findings.size() - shown) + " more\n";
    ADD_FAILURE() << what << ": " << findings.size() << " findings in " << runs << " runs:\n" << text;
}

// The last lines of a program's output, for a finding.
std::string tail(const std::string& output) {
    // Keeps the last 160 bytes. Line breaks and escape characters become spaces, so a finding
    // stays on one line and cannot send control sequences to the terminal.
    std::string text = output.size() > 160 ? output.substr(output.size() - 160) : output;
    for (char& c : text)
        if (c == '\n' || c == '\r' || c == '\x1b') c = ' ';
    return text;
}

// Decides whether a failing program said anything: spaces, line ends and other control characters
// alone do not count as a message.
bool hasText(const std::string& output) {
    for (char c : output)
        if (c > ' ' && c != '\x7f') return true;
    return false;
}

}  // namespace

// The clean run supplies both the complete outputs and the number of calls to fail, so it is
// checked thoroughly before the fault runs rely on it. The ASSERTs return from this function,
// leaving the fault runs undone.
void expectEveryFaultHandled(const Job& job, long allKindsUpTo) {
    testsupport::ScratchDir scratch;
    // The job gets its own subdirectory so that calls.txt lies outside it and is not taken for a
    // leftover.
    const fs::path root = scratch.path() / "job";
    fs::create_directories(root);
    const std::string countFile = (scratch.path() / "calls.txt").string();

    restore(root, job.files);
    // Call number 0 with a count file makes the injector count without failing anything.
    Outcome clean = run(job, root, {0, "", countFile, -1});
    ASSERT_EQ(clean.status, 0) << "the job fails without faults: " << clean.output;
    const Tree complete = snapshot(root);
    for (const std::string& output : job.outputs)
        ASSERT_EQ(caseBlind(complete, output).size(), 1u) << "the clean run did not write " << output;
    // Comparing the clean tree with itself lets the outputs pass, so what this tests is that the
    // inputs survived and no stray files remain.
    std::vector<std::string> leftovers = checkLeftovers(job, complete, complete, false);
    ASSERT_TRUE(leftovers.empty()) << "the clean run: " << leftovers[0];

    std::ifstream counts(countFile);
    long calls = 0;
    counts >> calls;
    // One slot more than there are calls, so the 1-based call number is the index and slot 0 stays
    // unused.
    std::vector<std::string> described(std::size_t(calls) + 1);
    std::string line;
    // Reading the number stopped before the line end; this consumes the rest of the first line so
    // the loop starts at the first call's description.
    std::getline(counts, line);
    while (std::getline(counts, line)) {
        std::istringstream fields(line);
        long number = 0;
        fields >> number;
        if (number > 0 && number <= calls) {
            std::getline(fields >> std::ws, described[std::size_t(number)]);
        }
    }
    // With no calls the loop below would run nothing and the test would pass without checking
    // anything.
    ASSERT_GT(calls, 0) << "the job makes no write-like calls on files";

    std::vector<std::string> findings;
    long runs = 0;
    for (long call = 1; call <= calls; ++call) {
        std::vector<std::string> chosen;
        // At the default limit, 40 calls give 160 runs, while 41 calls give 41: call 1 gets
        // enospc, 2 eio, 3 efbig, 4 short, and 5 enospc again.
        if (calls <= allKindsUpTo)
            chosen.assign(std::begin(kinds), std::end(kinds));
        else
            chosen.push_back(kinds[(call - 1) % 4]);
        for (const std::string& kind : chosen) {
            restore(root, job.files);
            Outcome outcome = run(job, root, {call, kind, "", -1});
            ++runs;
            const std::string where =
                "call " + std::to_string(call) + " (" + described[std::size_t(call)] + ") " + kind + ": ";
            // One verdict per run, worst first. Exit status 0 is a finding because the program
            // reported success although a call had failed; a failing status also needs some text
            // for the user.
            if (outcome.signal != 0)
                findings.push_back(where + "ended by signal " + std::to_string(outcome.signal));
            else if (outcome.status == 0)
                findings.push_back(where + "exit status 0 [" + tail(outcome.output) + "]");
            else if (!hasText(outcome.output))
                findings.push_back(where + "status " + std::to_string(outcome.status) + " without a message");
            // The program was not killed and could clean up, so false makes leftover temporaries
            // count, apart from PK.TMP.
            for (const std::string& finding : checkLeftovers(job, snapshot(root), complete, false))
                findings.push_back(where + finding);
        }
    }
    report(baseName(job.program) + " " + (job.args.empty() ? "" : job.args[0]), runs, findings);
}

void expectKillsHarmless(const Job& job, int points) {
    testsupport::ScratchDir scratch;
    const fs::path root = scratch.path() / "job";
    fs::create_directories(root);

    restore(root, job.files);
    // The steady clock is not moved by changes to the system time, which would spoil the delays
    // derived from this measurement.
    const auto start = std::chrono::steady_clock::now();
    Outcome clean = run(job, root, {});
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_EQ(clean.status, 0) << "the job fails undisturbed: " << clean.output;
    const Tree complete = snapshot(root);
    std::printf("[ faults   ] %s takes %.3f s undisturbed\n", baseName(job.program).c_str(), took);

    std::vector<std::string> findings;
    for (int point = 0; point < points; ++point) {
        // Takes the middle of equal slices: a 2 s job with 4 points is killed after 0.25, 0.75,
        // 1.25 and 1.75 s, so neither the very start nor the measured end is used.
        const double delay = took * (point + 0.5) / points;
        restore(root, job.files);
        Outcome outcome = run(job, root, {0, "", "", delay});
        char when[64];
        std::snprintf(when, sizeof when, "killed after %.3f s: ", delay);
        // A run may finish before its kill, and that is fine with status 0. Ending by a signal is
        // the expected case and is not reported.
        if (outcome.signal == 0 && outcome.status != 0)
            findings.push_back(std::string(when) + "finished first with status " + std::to_string(outcome.status));
        // The complete outputs come from the timing run, so a job whose output holds the time
        // needs normalize to match here.
        for (const std::string& finding : checkLeftovers(job, snapshot(root), complete, true))
            findings.push_back(when + finding);
    }
    report(baseName(job.program) + " killed", points, findings);
}

}  // namespace faults

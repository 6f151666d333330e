// The kit's release data: the five distribution diskettes and the copy plan,
// the ordered list of directories to copy, each from one diskette and for one
// component. A directory always comes after its parent, so each one can be
// created under the destination as it is reached.
#include "installer/installer.h"

namespace installer {

const DistributionDisk distributionDisks[5] = {
    {"HLM Tools Disk 1", "HVCHLMS_1"}, {"HLM Tools Disk 2", "HVCHLMS_2"}, {"HLM Tools Disk 3", "HVCHLMS_3"},
    {"HLM Tools Disk 4", "HVCHLMS_4"}, {"HLM Tools Disk 5", "HVCHLMS_5"},
};

namespace {

// The example programs on disk 5, each in its own directory under ORVX40.
// SCREEN is listed twice, as it has always been in this release's plan; the
// second pass finds its files already there.
const char* const exampleDirectories[] = {
    "HELLO",    "ARGS",     "ENVIRON",  "CONSOLE",  "SCREEN",   "KEYBOARD", "CURSOR",  "COLORS",
    "TIMER",    "CLOCK",    "DATETIME", "ALARM",    "THREADS",  "SEMAPHOR", "MUTEX",   "QUEUE",
    "EVENTS",   "MEMORY",   "ALLOC",    "FILEIO",   "DIRLIST",  "COPYFILE", "VOLINFO", "MSGFILE",
    "HELPFILE", "CUSTDATA", "XDCDATA",  "SHARELIB", "AUTOLOAD", "EXPORTS",  "IMPORTS", "REENTRNT",
    "MULTIPLE", "PSEUDO",   "SYNCH",    "CHECKPRC", "EXITPRC",  "STACK",    "CORELIB", "TRANZ",
    "SERIO",    "BERKNET",  "NUMERIX",  "DIRSVC",   "SCRKIT",   "SOCKETS",  "DGRAM",   "STREAMS",
    "SERIAL",   "PRINTQ",   "LOGGER",   "CONFIG",   "SERVICE",  "MONITOR",  "SCREEN",  "PACKED",
};

std::vector<CopyPlanEntry> buildCopyPlan() {
    std::vector<CopyPlanEntry> plan = {
        {Component::Tools, 1, "", "README.*"},
        {Component::Tools, 1, "ORVH40\\", "*.*"},
        {Component::Tools, 1, "ORVH40\\SYS\\", "*.*"},
        {Component::Tools, 1, "ORVH40\\NET\\", "*.*"},
        {Component::Tools, 1, "ORVH40\\HDS\\", "*.*"},
        {Component::Tools, 1, "BIN40\\", "*.*"},
        {Component::Tools, 2, "ORVM40\\", "*.*"},
        {Component::Tools, 2, "ORVM40\\MSGTOOLS\\", "*.*"},
        {Component::Tools, 2, "BIN40\\", "*.*"},
        {Component::Tools, 2, "ORVM40\\MSGTOOLS\\ENGLISH\\", "*.*"},
        {Component::Tools, 2, "ORVM40\\MSGTOOLS\\TEMPLATE\\", "*.*"},
        {Component::Tools, 3, "ORVM40\\", "*.*"},
        {Component::Tools, 3, "ORVI40\\", "*.*"},
        {Component::Messaging, 4, "BIN40\\", "*.*"},
        {Component::Examples, 5, "ORVX40\\", "*.*"},
    };
    // The subdirectory texts live as long as the program: kept in a static list.
    static std::vector<std::string> exampleSubdirectories;
    exampleSubdirectories.clear();
    exampleSubdirectories.reserve(sizeof exampleDirectories / sizeof exampleDirectories[0]);
    for (const char* name : exampleDirectories) exampleSubdirectories.push_back(std::string("ORVX40\\") + name + "\\");
    for (const std::string& subdirectory : exampleSubdirectories) {
        plan.push_back({Component::Examples, 5, subdirectory.c_str(), "*.*"});
    }
    return plan;
}

}  // namespace

const std::vector<CopyPlanEntry>& copyPlan() {
    static const std::vector<CopyPlanEntry> plan = buildCopyPlan();
    return plan;
}

}  // namespace installer

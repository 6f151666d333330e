// Where the files a definition file names are found (objects, list files,
// and the custom, message, help, shared-library and XDC data files). A path
// that exists as written is used as written. A relative path that does not
// is looked for in the definition file's own directory, then in each
// directory of HLM_PATH (host directories separated by ':'), then in the
// installed kit's runtime directory. When none has it, the path stays as
// written, so the diagnostics name it as before.
//
// A run may instead hold its input files in memory (memoryInputs): the
// definition file, list files and object files are then read from there,
// by name, and the host's files are never looked at.
#include "dos/names.h"
#include "dos/process.h"
#include "linker/link.h"

namespace linker {

namespace {

bool isRelative(const std::string& path) {
    if (path.empty() || path[0] == '\\' || path[0] == '/') return false;
    return !(path.size() >= 2 && path[1] == ':');
}

const std::vector<std::string>& searchDirectories(LinkRun& run) {
    if (run.searchDirectoriesMade) return run.searchDirectories;
    run.searchDirectoriesMade = true;
    std::vector<std::string>& dirs = run.searchDirectories;
    std::string definitionDirectory = dos::directoryPart(run.definitionPath);
    if (!definitionDirectory.empty()) dirs.push_back(definitionDirectory);
    std::string list = dos::getEnvironment("HLM_PATH");
    for (std::size_t start = 0; start <= list.size();) {
        std::size_t end = list.find(':', start);
        if (end == std::string::npos) end = list.size();
        if (end > start) dirs.push_back(list.substr(start, end - start) + "/");
        start = end + 1;
    }
    std::string kit = dos::kitRuntimeDirectory();
    if (!kit.empty()) dirs.push_back(kit + "/");
    return dirs;
}

}  // namespace

const std::string_view* findMemoryInput(const LinkRun& run, const std::string& path) {
    for (const MemoryInput& input : run.memoryInputs)
        if (dos::equalsIgnoreCase(input.name, path)) return &input.bytes;
    return nullptr;
}

std::string inputIdentity(const LinkRun& run, const std::string& path) {
    if (!run.memoryInputs.empty()) return dos::upperCase(path);
    std::string hostPath;
    return dos::resolvePath(path, hostPath) == 0 ? hostPath : path;
}

std::string locateNamedFile(LinkRun& run, const std::string& path) {
    if (!run.memoryInputs.empty()) return path;
    if (!isRelative(path) || dos::testAccess(path) != dos::NoSuchFile) return path;
    for (const std::string& dir : searchDirectories(run)) {
        std::string candidate = dir + path;
        if (dos::testAccess(candidate) == 0 && !dos::isDirectory(candidate)) return candidate;
    }
    return path;
}

}  // namespace linker

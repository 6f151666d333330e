// The installer's host services beyond the DOS layer: the drive of the
// running program, and execute permission carried over to a copied file.
#include "dos/installer_extra.h"

#include <filesystem>
#include <system_error>

#include "dos/dos.h"

namespace dos {

namespace fs = std::filesystem;

char programDrive(char fallback) {
    std::error_code failed;
    fs::path program = fs::read_symlink("/proc/self/exe", failed);
    if (failed) return fallback;
    std::string directory = program.parent_path().string();
    char best = fallback;
    std::size_t bestLength = 0;
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        std::string mapped = getEnvironment(std::string("HLM_DRIVE_") + letter);
        if (mapped.empty()) continue;
        fs::path root = fs::canonical(mapped, failed);
        if (failed) continue;
        std::string prefix = root.string();
        bool inside = directory == prefix ||
                      (directory.compare(0, prefix.size(), prefix) == 0 &&
                       (prefix == "/" || directory[prefix.size()] == '/'));
        if (inside && prefix.size() >= bestLength) {
            best = letter;
            bestLength = prefix.size();
        }
    }
    return best;
}

int copyExecutePermission(const std::string& sourceDosPath, const std::string& destinationDosPath) {
    std::string source, destination;
    int error = resolvePath(sourceDosPath, source);
    if (error == NoError) error = resolvePath(destinationDosPath, destination);
    if (error != NoError) return error;
    std::error_code failed;
    fs::perms sourcePerms = fs::status(source, failed).permissions();
    if (failed) return NoSuchFile;
    const fs::perms execute = fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;
    if ((sourcePerms & execute) == fs::perms::none) return NoError;
    fs::permissions(destination, sourcePerms & execute, fs::perm_options::add, failed);
    return failed ? AccessDenied : NoError;
}

}  // namespace dos

// Host services beyond the DOS layer: the drive of the running program,
// execute permission carried over to a copied file, and a rename to one
// exact spelling.
#include "dos/installer_extra.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "dos/dos.h"
#include "dos/internal.h"

namespace dos {

namespace fs = std::filesystem;

// Compares host paths to find the mapped drive that holds the running executable, copies execute
// bits between two files, and renames a finished temporary onto one exact host name. The three
// functions share no state of their own. The last two resolve both DOS paths first, so a path
// error returns before the host is changed; the drive search reports no errors and falls back to
// the caller's letter.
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
        bool inside = directory == prefix || (directory.compare(0, prefix.size(), prefix) == 0 &&
                                              (prefix == "/" || directory[prefix.size()] == '/'));
        // The deepest mapping wins. On equal lengths the later letter does, so D and F mapped to
        // one directory give F, whereas currentDirectory keeps the first.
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
    // Bits are only added: a source of 0700 turns a destination of 0644 into 0744.
    fs::permissions(destination, sourcePerms & execute, fs::perm_options::add, failed);
    return failed ? AccessDenied : NoError;
}

int replaceExactSpellingWithTemporary(const std::string& tempDosPath, const std::string& finalDosPath) {
    detail::HostPath temp;
    detail::HostPath target;
    int error = detail::resolve(tempDosPath, temp);
    if (error != NoError) return error;
    // The last component stays as given: that spelling is the file's name.
    error = detail::resolve(finalDosPath, target, false);
    if (error != NoError) return error;
    // The name is empty for a root and for a path ending in "." or "..", which leaves no spelling
    // to rename to.
    if (target.lastName.empty()) return AccessDenied;
    struct stat info;
    if (::lstat(temp.path.c_str(), &info) != 0) return detail::mapErrno(errno);
    if (!S_ISREG(info.st_mode)) return AccessDenied;
    if (::stat(target.parent.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return NoSuchFile;
    std::string exact = target.parent == "." || target.parent.empty() ? target.lastName
                        : target.parent.back() == '/'                 ? target.parent + target.lastName
                                                                      : target.parent + "/" + target.lastName;
    // rename() needs write permission on the directory, not on the file it replaces, so a
    // read-only target has to be refused here. A failed stat means nothing was found to protect.
    if (::stat(exact.c_str(), &info) == 0 && (S_ISDIR(info.st_mode) || detail::isReadOnlyMode(info.st_mode)))
        return AccessDenied;
    int renamed = ::rename(temp.path.c_str(), exact.c_str());
    // Saved at once, because later calls may overwrite errno.
    int cause = errno;
    detail::forgetDirectoryListings();
    return renamed == 0 ? NoError : detail::mapErrno(cause);
}

}  // namespace dos

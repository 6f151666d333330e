// DOS file services on the host: open, create (replacing a case-blind match),
// read and write at offsets, close, delete, rename, make a directory and test
// access; and the safe outputs (a temporary beside the target, renamed over
// it when complete). A host file without write permission is a DOS read-only file: it
// cannot be deleted, created over or opened for writing. That is checked on
// the mode bits, since the host lets root write anything.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <utility>

#include "dos/internal.h"
#include "dos/names.h"

namespace dos {

using detail::HostPath;
using detail::isReadOnlyMode;
using detail::mapErrno;

File::~File() { close(); }

File::File(File&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      lastError_(std::exchange(other.lastError_, 0)),
      stampPending_(std::exchange(other.stampPending_, false)),
      stamp_(other.stamp_) {}

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        close();
        fd_ = std::exchange(other.fd_, -1);
        lastError_ = std::exchange(other.lastError_, 0);
        stampPending_ = std::exchange(other.stampPending_, false);
        stamp_ = other.stamp_;
    }
    return *this;
}

long File::read(void* buffer, std::size_t count) {
    if (fd_ < 0) {
        lastError_ = BadHandle;
        return -1;
    }
    char* out = static_cast<char*>(buffer);
    std::size_t done = 0;
    while (done < count) {
        ssize_t got = ::read(fd_, out + done, count - done);
        if (got < 0) {
            if (errno == EINTR) continue;
            lastError_ = mapErrno(errno);
            return done > 0 ? static_cast<long>(done) : -1;
        }
        if (got == 0) break;
        done += static_cast<std::size_t>(got);
    }
    return static_cast<long>(done);
}

long File::write(const void* buffer, std::size_t count) {
    if (fd_ < 0) {
        lastError_ = BadHandle;
        return -1;
    }
    const char* in = static_cast<const char*>(buffer);
    std::size_t done = 0;
    while (done < count) {
        ssize_t put = ::write(fd_, in + done, count - done);
        if (put < 0) {
            if (errno == EINTR) continue;
            // A handle open for reading only: DOS calls that access denied.
            lastError_ = errno == EBADF ? AccessDenied : mapErrno(errno);
            return -1;
        }
        if (put == 0) {
            lastError_ = DiskFull;
            return -1;
        }
        done += static_cast<std::size_t>(put);
    }
    return static_cast<long>(done);
}

long File::seek(long offset) {
    if (fd_ < 0) {
        lastError_ = BadHandle;
        return -1;
    }
    off_t where = ::lseek(fd_, static_cast<off_t>(offset), SEEK_SET);
    if (where < 0) {
        lastError_ = mapErrno(errno);
        return -1;
    }
    return static_cast<long>(where);
}

long File::seekEnd() {
    if (fd_ < 0) {
        lastError_ = BadHandle;
        return -1;
    }
    off_t where = ::lseek(fd_, 0, SEEK_END);
    if (where < 0) {
        lastError_ = mapErrno(errno);
        return -1;
    }
    return static_cast<long>(where);
}

long File::readAt(long offset, void* buffer, std::size_t count) {
    if (seek(offset) < 0) return -1;
    return read(buffer, count);
}

long File::writeAt(long offset, const void* buffer, std::size_t count) {
    if (seek(offset) < 0) return -1;
    return write(buffer, count);
}

long File::size() const {
    struct stat info;
    if (fd_ < 0 || ::fstat(fd_, &info) != 0) return -1;
    return static_cast<long>(info.st_size);
}

int File::close() {
    if (fd_ < 0) return NoError;
    int result = NoError;
    if (stampPending_) {
        // Writes since setDateTime moved the modification time: set it again.
        time_t when;
        if (detail::fromDosDateTime(stamp_, when)) {
            struct timespec times[2];
            times[0].tv_sec = 0;
            times[0].tv_nsec = UTIME_OMIT;
            times[1].tv_sec = when;
            times[1].tv_nsec = 0;
            if (::futimens(fd_, times) != 0) result = mapErrno(errno);
        }
        stampPending_ = false;
    }
    if (::close(fd_) != 0 && result == NoError) result = mapErrno(errno);
    fd_ = -1;
    if (result != NoError) lastError_ = result;
    return result;
}

namespace {

// A write past the host's file size limit raises SIGXFSZ, which kills by
// default; ignored, the write fails with EFBIG and the program reports it
// like a full disk. Done once, before the first file is opened for writing.
void ignoreFileSizeSignal() {
    static const bool ignored = [] {
        std::signal(SIGXFSZ, SIG_IGN);
        return true;
    }();
    (void)ignored;
}

}  // namespace

namespace {

// Held by every call that changes a directory: the cached listings are
// dropped when it ends, whatever the outcome.
struct ForgetListingsAtEnd {
    ~ForgetListingsAtEnd() { detail::forgetDirectoryListings(); }
};

// Checks a host entry before it is written, replaced or deleted: a directory
// or a read-only file gives AccessDenied. Missing entries pass (returns
// NoSuchFile so the caller can tell).
int checkWritable(const std::string& hostPath) {
    struct stat info;
    if (::stat(hostPath.c_str(), &info) != 0) return mapErrno(errno);
    if (S_ISDIR(info.st_mode)) return AccessDenied;
    if (isReadOnlyMode(info.st_mode)) return AccessDenied;
    return NoError;
}

std::string childPath(const std::string& directory, const std::string& name) {
    if (directory.empty() || directory == ".") return name;
    return directory.back() == '/' ? directory + name : directory + "/" + name;
}

// Removes every entry of `directory` that DOS would see as `name`, skipping
// `keep` (a host path that must stay, e.g. a rename's source). All of them
// are checked before any is removed, so a read-only one leaves all untouched.
int removeCaseBlindMatches(const std::string& directory, const std::string& name, const std::string& keep) {
    std::vector<std::string> victims;
    for (const std::string& match : detail::caseBlindMatches(directory, name)) {
        std::string host = childPath(directory, match);
        if (host == keep) continue;
        struct stat info;
        if (::lstat(host.c_str(), &info) != 0) continue;
        if (S_ISLNK(info.st_mode)) {
            // A symbolic link is judged by what it points to, and the link is removed.
            struct stat target;
            if (::stat(host.c_str(), &target) == 0) info = target;
        }
        if (S_ISDIR(info.st_mode) || isReadOnlyMode(info.st_mode)) return AccessDenied;
        victims.push_back(host);
    }
    for (const std::string& host : victims) {
        if (::unlink(host.c_str()) != 0 && errno != ENOENT) return mapErrno(errno);
    }
    return NoError;
}

}  // namespace

File openFile(const std::string& dosPath, bool forWriting, int& error) {
    if (forWriting) ignoreFileSizeSignal();
    File file;
    HostPath where;
    const int flags = (forWriting ? O_RDWR : O_RDONLY) | O_CLOEXEC;
    // The exact name is tried first: when it opens, it is the entry that
    // case-blind resolution prefers, and one open and one fstat replace the
    // look-up, the stat and the open. Any failure takes the full way below,
    // so its errors stay those of the full resolution.
    error = detail::resolve(dosPath, where, false);
    if (error != NoError) return file;
    if (where.lastUnmatched) {
        int fd = ::open(where.path.c_str(), flags);
        if (fd >= 0) {
            struct stat info;
            if (::fstat(fd, &info) == 0) {
                if (S_ISDIR(info.st_mode) || (forWriting && isReadOnlyMode(info.st_mode))) {
                    ::close(fd);
                    error = AccessDenied;
                    return file;
                }
                file.fd_ = fd;
                error = NoError;
                return file;
            }
            ::close(fd);
        }
        error = detail::resolve(dosPath, where);
        if (error != NoError) return file;
    }
    struct stat info;
    if (::stat(where.path.c_str(), &info) != 0) {
        error = mapErrno(errno);
        return file;
    }
    if (S_ISDIR(info.st_mode) || (forWriting && isReadOnlyMode(info.st_mode))) {
        error = AccessDenied;
        return file;
    }
    int fd = ::open(where.path.c_str(), flags);
    if (fd < 0) {
        error = mapErrno(errno);
        return file;
    }
    file.fd_ = fd;
    error = NoError;
    return file;
}

File createFile(const std::string& dosPath, int& error) {
    ignoreFileSizeSignal();
    ForgetListingsAtEnd forget;
    File file;
    HostPath where;
    error = detail::resolve(dosPath, where);
    if (error != NoError) return file;
    if (where.lastName.empty()) {
        error = AccessDenied;  // a root, "." or "..": a directory, not a file
        return file;
    }
    struct stat info;
    if (::stat(where.parent.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        error = NoSuchFile;
        return file;
    }
    error = removeCaseBlindMatches(where.parent, where.lastName, "");
    if (error != NoError) return file;
    std::string host = childPath(where.parent, where.lastName);
    int fd = ::open(host.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        error = mapErrno(errno);
        return file;
    }
    file.fd_ = fd;
    error = NoError;
    return file;
}

namespace {

// The DOS path of an entry named `name` in the directory of `dosPath`: its
// drive and directory part with the last component replaced.
std::string siblingDosPath(const std::string& dosPath, const std::string& name) {
    return directoryPart(dosPath) + name;
}

// Six characters of a temporary name, different for every call of a run and
// unlikely to repeat across processes (the process id, a counter and the
// clock mixed, in base 36).
std::string temporaryStem() {
    static unsigned counter = 0;
    uint64_t mix = static_cast<uint64_t>(::getpid()) * 0x9E3779B97F4A7C15ull;
    mix ^= static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    mix ^= static_cast<uint64_t>(++counter) * 0xC2B2AE3D27D4EB4Full;
    mix ^= mix >> 29;
    mix *= 0xBF58476D1CE4E5B9ull;
    mix ^= mix >> 32;
    static const char digits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    std::string stem;
    for (int i = 0; i < 6; ++i) {
        stem += digits[mix % 36];
        mix /= 36;
    }
    return stem;
}

// Case-blind matches of `name` in `directory` with their host paths, except `skip`.
std::vector<std::string> twinsOf(const std::string& directory, const std::string& name, const std::string& skip) {
    std::vector<std::string> hosts;
    for (const std::string& match : detail::caseBlindMatches(directory, name)) {
        std::string host = childPath(directory, match);
        if (host != skip) hosts.push_back(host);
    }
    return hosts;
}

}  // namespace

File createTemporaryFor(const std::string& finalDosPath, std::string& tempDosPath, int& error) {
    ignoreFileSizeSignal();
    ForgetListingsAtEnd forget;
    detail::ListingForOneCall oneListing;  // every look-up comes before the file is made
    File file;
    tempDosPath.clear();
    HostPath where;
    error = detail::resolve(finalDosPath, where);
    if (error != NoError) return file;
    if (where.lastName.empty()) {
        error = AccessDenied;  // a root, "." or "..": no file can go there
        return file;
    }
    struct stat info;
    if (::stat(where.parent.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        error = NoSuchFile;
        return file;
    }
    // O_EXCL makes the name this run's alone; a name that DOS would see as an
    // existing entry's (another spelling) is skipped too.
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = "HL" + temporaryStem() + ".TMP";
        if (!detail::caseBlindMatches(where.parent, name).empty()) continue;
        int fd = ::open(childPath(where.parent, name).c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            error = mapErrno(errno);
            return file;
        }
        file.fd_ = fd;
        tempDosPath = siblingDosPath(finalDosPath, name);
        error = NoError;
        return file;
    }
    error = FileExists;
    return file;
}

namespace {

// The common start of a rename from `fromDosPath` to `toDosPath`: both
// resolved, the source present, the target a name in an existing directory.
// `source` receives the source's status. NoError or the first failure.
int resolveRename(const std::string& fromDosPath, const std::string& toDosPath, HostPath& from, HostPath& to,
                  struct stat& source) {
    int error = detail::resolve(fromDosPath, from);
    if (error != NoError) return error;
    error = detail::resolve(toDosPath, to);
    if (error != NoError) return error;
    if (::lstat(from.path.c_str(), &source) != 0) return mapErrno(errno);
    if (to.lastName.empty()) return AccessDenied;
    struct stat parent;
    if (::stat(to.parent.c_str(), &parent) != 0 || !S_ISDIR(parent.st_mode)) return NoSuchFile;
    return NoError;
}

}  // namespace

int replaceWithTemporary(const std::string& tempDosPath, const std::string& finalDosPath) {
    ForgetListingsAtEnd forget;
    detail::ListingForOneCall oneListing;  // every look-up comes before the renames
    HostPath temp;
    HostPath target;
    struct stat info;
    int error = resolveRename(tempDosPath, finalDosPath, temp, target, info);
    if (error != NoError) return error;
    if (!S_ISREG(info.st_mode)) return AccessDenied;
    const std::string wanted = childPath(target.parent, target.lastName);
    // Every entry DOS would see under the target's name is checked before
    // anything changes, so a read-only one leaves all files as they were.
    std::vector<std::string> twins = twinsOf(target.parent, target.lastName, temp.path);
    std::string over;  // the entry the temporary is renamed over
    for (const std::string& host : twins) {
        if (::stat(host.c_str(), &info) == 0 && (S_ISDIR(info.st_mode) || isReadOnlyMode(info.st_mode)))
            return AccessDenied;
        if (host == wanted || over.empty()) over = host;
    }
    if (over.empty()) over = wanted;
    if (::rename(temp.path.c_str(), over.c_str()) != 0) return mapErrno(errno);
    // The name never disappears: the complete file is in place already, and
    // the second rename only changes the spelling to the program's.
    if (over != wanted && ::rename(over.c_str(), wanted.c_str()) != 0) return mapErrno(errno);
    for (const std::string& host : twins) {
        if (host != over && ::unlink(host.c_str()) != 0 && errno != ENOENT) return mapErrno(errno);
    }
    return NoError;
}

int deleteFile(const std::string& dosPath) {
    ForgetListingsAtEnd forget;
    HostPath where;
    int error = detail::resolve(dosPath, where);
    if (error != NoError) return error;
    error = checkWritable(where.path);
    if (error != NoError) return error;
    if (::unlink(where.path.c_str()) != 0) return mapErrno(errno);
    return NoError;
}

int renameFile(const std::string& fromDosPath, const std::string& toDosPath) {
    ForgetListingsAtEnd forget;
    HostPath from;
    HostPath to;
    struct stat info;
    int error = resolveRename(fromDosPath, toDosPath, from, to, info);
    if (error != NoError) return error;
    std::string fromReal = detail::realPath(from.path);
    std::string keep = from.path;
    // Keep the source when it is also a case-blind match of the target (a
    // change of case only).
    for (const std::string& match : detail::caseBlindMatches(to.parent, to.lastName)) {
        std::string host = childPath(to.parent, match);
        if (detail::realPath(host) == fromReal) keep = host;
    }
    error = removeCaseBlindMatches(to.parent, to.lastName, keep);
    if (error != NoError) return error;
    if (::rename(from.path.c_str(), childPath(to.parent, to.lastName).c_str()) != 0) return mapErrno(errno);
    return NoError;
}

int makeDirectory(const std::string& dosPath) {
    ForgetListingsAtEnd forget;
    HostPath where;
    int error = detail::resolve(dosPath, where);
    if (error != NoError) return error;
    struct stat info;
    if (::stat(where.path.c_str(), &info) == 0) return FileExists;
    if (where.lastName.empty()) return FileExists;
    if (::mkdir(childPath(where.parent, where.lastName).c_str(), 0777) != 0) return mapErrno(errno);
    return NoError;
}

int testAccess(const std::string& dosPath) { return testAccess(dosPath, false); }

int testAccess(const std::string& dosPath, bool forWriting) {
    HostPath where;
    int error = detail::resolve(dosPath, where);
    if (error != NoError) return error;
    struct stat info;
    if (::stat(where.path.c_str(), &info) != 0) return mapErrno(errno);
    if (forWriting && isReadOnlyMode(info.st_mode)) return AccessDenied;
    return NoError;
}

bool isDirectory(const std::string& dosPath) {
    HostPath where;
    if (detail::resolve(dosPath, where) != NoError) return false;
    struct stat info;
    return ::stat(where.path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace dos

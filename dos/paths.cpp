// DOS paths on the host: drive letters mapped through HLM_DRIVE_<letter>,
// "\" and "/" as separators, "." and "..", and case-blind matching of every
// component against the host directory (served from a cache of directory
// listings that is checked against each directory's times). Also the current
// directory in DOS form, the environment, and the host errno mapping the
// other files share.
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <unordered_map>

#include "dos/internal.h"
#include "dos/names.h"

namespace dos {
namespace detail {

std::string upper(const std::string& text) { return upperCase(text); }

bool equalsCaseBlind(const std::string& a, const std::string& b) { return equalsIgnoreCase(a, b); }

int mapErrno(int hostErrno) {
    switch (hostErrno) {
    case 0: return NoError;
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return NoSuchFile;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY:
    case EBUSY: return AccessDenied;
    case EEXIST:
    case ENOTEMPTY: return FileExists;
    case EBADF: return BadHandle;
    case EINVAL:
    case ESPIPE: return InvalidArgument;
    case EMFILE:
    case ENFILE: return TooManyFiles;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return DiskFull;
    case ENODEV:
    case ENXIO: return InvalidDrive;
    default: return IoError;
    }
}

std::string driveMapping(char letter) {
    if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
    if (letter < 'A' || letter > 'Z') return "";
    const char* value = std::getenv((std::string("HLM_DRIVE_") + letter).c_str());
    if (value == nullptr) return "";
    std::string root = value;
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    return root;
}

std::string realPath(const std::string& hostPath) {
    char* resolved = ::realpath(hostPath.c_str(), nullptr);
    if (resolved == nullptr) return "";
    std::string result = resolved;
    std::free(resolved);
    return result;
}

std::vector<std::string> listDirectory(const std::string& directory) {
    std::vector<std::string> names;
    DIR* dir = ::opendir(directory.empty() ? "." : directory.c_str());
    if (dir == nullptr) return names;
    while (const dirent* entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(dir);
    return names;
}

// Case-blind matching looks names up in a cache of directory listings, so a
// run that opens many files of one directory lists it once instead of once
// per file. A listing is used again only while the directory is provably
// unchanged: same device and inode, same modification and change times, and
// those times older than the moment the listing was read by a settling margin
// (a tenth of a second; three seconds for whole-second stamps). Any change
// made after the listing (by this layer or by anyone else) then gives the
// directory a newer time, even on a host whose file clock lags by a tick or
// keeps whole seconds. A directory changed within the margin is read through
// on every look-up, uncached, until its times have settled. The layer's own
// changes drop the cache besides.
namespace {

struct Listing {
    dev_t device = 0;
    ino_t inode = 0;
    struct timespec modified {};
    struct timespec changed {};
    // Upper-cased name -> the entries that match it, sorted.
    std::unordered_map<std::string, std::vector<std::string>> byUpperName;
};

constexpr std::size_t kMaxListings = 64;
std::mutex listingLock;
std::vector<Listing> listings;

bool sameTime(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// True when `stamp` is old enough, seen from `listedAt`, that any later
// change must carry a different time. Whole-second stamps (no nanoseconds)
// may come from a host that keeps 1- or 2-second times.
bool settled(const struct timespec& stamp, const struct timespec& listedAt) {
    const long long marginNs = stamp.tv_nsec == 0 ? 3000000000LL : 100000000LL;
    long long age =
        (static_cast<long long>(listedAt.tv_sec) - stamp.tv_sec) * 1000000000LL + (listedAt.tv_nsec - stamp.tv_nsec);
    return age > marginNs;
}

Listing makeListing(const std::string& directory, const struct stat& info) {
    Listing listing;
    listing.device = info.st_dev;
    listing.inode = info.st_ino;
    listing.modified = info.st_mtim;
    listing.changed = info.st_ctim;
    for (std::string& entry : listDirectory(directory)) listing.byUpperName[upper(entry)].push_back(std::move(entry));
    for (auto& [name, matches] : listing.byUpperName) std::sort(matches.begin(), matches.end());
    return listing;
}

std::vector<std::string> matchesIn(const Listing& listing, const std::string& name) {
    auto found = listing.byUpperName.find(upper(name));
    return found == listing.byUpperName.end() ? std::vector<std::string>() : found->second;
}

}  // namespace

void forgetDirectoryListings() {
    std::lock_guard<std::mutex> guard(listingLock);
    listings.clear();
}

namespace {

// The matches found by reading the directory through, entry by entry.
std::vector<std::string> scanForMatches(const std::string& directory, const std::string& name) {
    std::vector<std::string> matches;
    DIR* dir = ::opendir(directory.empty() ? "." : directory.c_str());
    if (dir == nullptr) return matches;
    while (const dirent* entry = ::readdir(dir)) {
        if (equalsCaseBlind(entry->d_name, name) && std::strcmp(entry->d_name, ".") != 0 &&
            std::strcmp(entry->d_name, "..") != 0)
            matches.push_back(entry->d_name);
    }
    ::closedir(dir);
    std::sort(matches.begin(), matches.end());
    return matches;
}

}  // namespace

// The listing of one call that holds a ListingForOneCall (per thread): the
// names of a directory read once for all the call's look-ups, however
// recently the directory changed.
struct CallListing {
    dev_t device = 0;
    ino_t inode = 0;
    struct timespec modified {};
    struct timespec changed {};
    std::vector<std::string> names;
    bool made = false;
};

namespace {

thread_local CallListing* callListing = nullptr;

bool sameDirectory(const CallListing& listing, const struct stat& info) {
    return listing.made && listing.device == info.st_dev && listing.inode == info.st_ino &&
           sameTime(listing.modified, info.st_mtim) && sameTime(listing.changed, info.st_ctim);
}

std::vector<std::string> matchesIn(const CallListing& listing, const std::string& name) {
    std::vector<std::string> matches;
    for (const std::string& entry : listing.names)
        if (equalsCaseBlind(entry, name)) matches.push_back(entry);
    std::sort(matches.begin(), matches.end());
    return matches;
}

// The spellings of `name` that differ from it only in letter case, looked up
// one by one, when there are far fewer of them than the directory has
// entries (reading a directory of 20,000 entries takes milliseconds, a look-
// up of a name microseconds). The matches are those a reading of the
// directory would find: every entry equal to `name` case-blind is one of the
// spellings. False, with nothing found out, when the directory is too small
// to gain, when `name` has too many letters, or when the host matches names
// without regard to case (two spellings lead to one entry): the caller then
// reads the directory.
bool probeSpellings(const std::string& directory, const std::string& name, const struct stat& directoryInfo,
                    std::vector<std::string>& matches) {
    constexpr std::size_t kMaxLetters = 12;
    constexpr long long kDirectoryBytesPerLookUp = 64;  // what reading the directory costs per look-up saved
    if (name.empty() || name == "." || name == "..") return false;
    std::vector<std::size_t> letters;
    for (std::size_t i = 0; i < name.size(); ++i)
        if ((name[i] >= 'a' && name[i] <= 'z') || (name[i] >= 'A' && name[i] <= 'Z')) letters.push_back(i);
    if (letters.size() > kMaxLetters) return false;
    const std::size_t spellings = std::size_t(1) << letters.size();
    if (static_cast<long long>(spellings) * kDirectoryBytesPerLookUp >= static_cast<long long>(directoryInfo.st_size))
        return false;
    std::string prefix = directory.empty() || directory == "." ? ""
                         : directory.back() == '/'             ? directory
                                                               : directory + "/";
    std::string spelling = name;
    std::vector<std::pair<dev_t, ino_t>> found;
    matches.clear();
    for (std::size_t mask = 0; mask < spellings; ++mask) {
        for (std::size_t bit = 0; bit < letters.size(); ++bit) {
            char upperLetter = upperCase(name[letters[bit]]);
            spelling[letters[bit]] = (mask >> bit) & 1 ? char(upperLetter - 'A' + 'a') : upperLetter;
        }
        struct stat entry;
        if (::lstat((prefix + spelling).c_str(), &entry) != 0) continue;
        for (const auto& [device, inode] : found)
            if (device == entry.st_dev && inode == entry.st_ino) {
                matches.clear();
                return false;
            }
        found.emplace_back(entry.st_dev, entry.st_ino);
        matches.push_back(spelling);
    }
    std::sort(matches.begin(), matches.end());
    return true;
}

}  // namespace

ListingForOneCall::ListingForOneCall() : outer_(callListing), own_(new CallListing) { callListing = own_; }

ListingForOneCall::~ListingForOneCall() {
    callListing = outer_;
    delete own_;
}

std::vector<std::string> caseBlindMatches(const std::string& directory, const std::string& name) {
    struct stat info;
    if (::stat(directory.empty() ? "." : directory.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return scanForMatches(directory, name);  // nothing to cache (an unreadable directory lists empty)
    if (callListing && sameDirectory(*callListing, info)) return matchesIn(*callListing, name);
    std::lock_guard<std::mutex> guard(listingLock);
    for (const Listing& listing : listings) {
        if (listing.device == info.st_dev && listing.inode == info.st_ino && sameTime(listing.modified, info.st_mtim) &&
            sameTime(listing.changed, info.st_ctim))
            return matchesIn(listing, name);
    }
    // A listing of this directory that no longer matches its times is stale.
    listings.erase(
        std::remove_if(listings.begin(), listings.end(),
                       [&](const Listing& old) { return old.device == info.st_dev && old.inode == info.st_ino; }),
        listings.end());
    // Only a listing of settled times is kept, and not within a call that
    // drops the listings at its end; otherwise the directory is read through
    // as it is, or, where that is cheaper, each spelling is looked up.
    struct timespec listedAt;
    ::clock_gettime(CLOCK_REALTIME, &listedAt);
    if (callListing || !settled(info.st_mtim, listedAt) || !settled(info.st_ctim, listedAt)) {
        std::vector<std::string> matches;
        if (probeSpellings(directory, name, info, matches)) return matches;
        if (!callListing) return scanForMatches(directory, name);
        // Kept for the rest of the call, which changes nothing before its
        // last look-up.
        CallListing& own = *callListing;
        own.device = info.st_dev;
        own.inode = info.st_ino;
        own.modified = info.st_mtim;
        own.changed = info.st_ctim;
        own.names = listDirectory(directory);
        own.made = true;
        return matchesIn(own, name);
    }
    Listing listing = makeListing(directory, info);
    std::vector<std::string> matches = matchesIn(listing, name);
    if (listings.size() >= kMaxListings) listings.erase(listings.begin());
    listings.push_back(std::move(listing));
    return matches;
}

namespace {

bool isSeparator(char c) { return c == '\\' || c == '/'; }

std::vector<std::string> splitComponents(const std::string& text) {
    std::vector<std::string> parts;
    std::string current;
    for (char c : text) {
        if (isSeparator(c)) {
            if (!current.empty()) parts.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    if (!current.empty()) parts.push_back(current);
    return parts;
}

std::string joinHost(const std::string& base, const std::vector<std::string>& parts, std::size_t count) {
    std::string result = base;
    for (std::size_t i = 0; i < count; ++i) {
        if (!result.empty() && result.back() != '/') result += '/';
        result += parts[i];
    }
    if (result.empty()) result = ".";
    return result;
}

bool entryExists(const std::string& hostPath) {
    struct stat info;
    return ::lstat(hostPath.c_str(), &info) == 0;
}

// The host name for `given` inside `directory`: the exact name when it
// exists, else the first case-blind match in sorted order, else `given`.
std::string matchComponent(const std::string& directory, const std::string& given) {
    std::string exact = directory;
    if (exact.back() != '/') exact += '/';
    exact += given;
    if (entryExists(exact)) return given;
    std::vector<std::string> matches = caseBlindMatches(directory, given);
    return matches.empty() ? given : matches.front();
}

}  // namespace

int resolve(const std::string& dosPath, HostPath& out) { return resolve(dosPath, out, true); }

int resolve(const std::string& dosPath, HostPath& out, bool matchLast) {
    out = HostPath{};
    if (dosPath.empty()) return InvalidArgument;

    std::string rest = dosPath;
    std::string base;                // host directory the parts are below ("" = current)
    std::vector<std::string> parts;  // host names below base
    bool relativeUp = false;         // parts may start with literal ".." (no drive)

    const bool hasDrive = dosPath.size() >= 2 && dosPath[1] == ':' &&
                          ((dosPath[0] >= 'A' && dosPath[0] <= 'Z') || (dosPath[0] >= 'a' && dosPath[0] <= 'z'));
    if (hasDrive) {
        std::string root = driveMapping(dosPath[0]);
        if (root.empty()) return InvalidDrive;
        rest = dosPath.substr(2);
        base = root;
        out.onDrive = true;
        out.driveRoot = root;
        if (rest.empty() || !isSeparator(rest.front())) {
            // No per-drive current directory: relative to the host's current
            // directory when that lies inside the drive, else to the root.
            std::string realRoot = realPath(root);
            std::string realCwd = realPath(".");
            if (!realRoot.empty() && !realCwd.empty()) {
                if (realRoot == "/") realRoot.clear();
                if (realCwd.size() > realRoot.size() && realCwd.compare(0, realRoot.size(), realRoot) == 0 &&
                    realCwd[realRoot.size()] == '/') {
                    parts = splitComponents(realCwd.substr(realRoot.size()));
                }
            }
        }
    } else if (isSeparator(rest.front())) {
        base = "/";
    } else {
        relativeUp = true;
    }

    std::string lastName;
    std::string pendingDirectory;  // where parts.back() is still to be matched
    bool pending = false;
    for (const std::string& component : splitComponents(rest)) {
        if (pending) {
            parts.back() = matchComponent(pendingDirectory, parts.back());
            pending = false;
        }
        lastName.clear();
        if (component == ".") continue;
        if (component == "..") {
            // At a drive root (or the host root) ".." stays where it is.
            if (!parts.empty() && parts.back() != "..") {
                parts.pop_back();
            } else if (relativeUp) {
                parts.push_back("..");
            }
            continue;
        }
        std::string directory = joinHost(base, parts, parts.size());
        if (matchLast) {
            parts.push_back(matchComponent(directory, component));
        } else {
            // Matched when another component follows; the last stays as given.
            parts.push_back(component);
            pendingDirectory = std::move(directory);
            pending = true;
        }
        lastName = component;
    }
    out.lastUnmatched = pending;

    out.path = joinHost(base, parts, parts.size());
    out.lastName = lastName;
    out.parent = lastName.empty() ? out.path : joinHost(base, parts, parts.size() - 1);
    out.depth = parts.size();
    return NoError;
}

}  // namespace detail

int resolvePath(const std::string& dosPath, std::string& hostPath) {
    detail::HostPath where;
    int error = detail::resolve(dosPath, where);
    if (error != NoError) return error;
    hostPath = where.path;
    return NoError;
}

int changeDirectory(const std::string& dosPath) {
    detail::HostPath where;
    int error = detail::resolve(dosPath, where);
    if (error != NoError) return error;
    if (::chdir(where.path.c_str()) != 0) return detail::mapErrno(errno);
    return NoError;
}

std::string currentDirectory() {
    std::string cwd = detail::realPath(".");
    if (cwd.empty()) return "C:\\";
    char bestLetter = 0;
    std::size_t bestLength = 0;
    std::string bestRest;
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        std::string root = detail::driveMapping(letter);
        if (root.empty()) continue;
        std::string realRoot = detail::realPath(root);
        if (realRoot.empty()) continue;
        std::string prefix = realRoot == "/" ? "" : realRoot;
        bool inside = cwd == realRoot || (cwd.size() > prefix.size() && cwd.compare(0, prefix.size(), prefix) == 0 &&
                                          cwd[prefix.size()] == '/');
        if (inside && (bestLetter == 0 || prefix.size() + 1 > bestLength)) {
            bestLetter = letter;
            bestLength = prefix.size() + 1;
            bestRest = cwd == realRoot ? "" : cwd.substr(prefix.size() + 1);
        }
    }
    std::string result;
    if (bestLetter != 0) {
        result = std::string(1, bestLetter) + ":\\" + bestRest;
    } else {
        result = "C:" + cwd;
    }
    for (char& c : result) {
        if (c == '/') c = '\\';
    }
    return detail::upper(result);
}

std::string getEnvironment(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    return value == nullptr ? std::string() : std::string(value);
}

bool hasEnvironment(const std::string& name) { return std::getenv(name.c_str()) != nullptr; }

}  // namespace dos

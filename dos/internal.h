// Shared helpers of the platform layer: turning DOS paths into host paths,
// host errno values into the layer's error numbers, and host times into DOS
// date and time words. Only the layer's own .cpp files include this header.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>
#include <ctime>
#include <string>
#include <vector>

#include "dos/dos.h"

namespace dos::detail {

// Where a DOS path leads on the host.
struct HostPath {
    std::string path;            // the host path (existing entries matched case-blind)
    std::string parent;          // host path of the directory that holds the last component
    std::string lastName;        // the last component as the program gave it ("" for a root)
    bool onDrive = false;        // the path went through a mapped drive letter
    std::string driveRoot;       // the drive's host directory, as mapped
    std::size_t depth = 0;       // components below the drive root (onDrive only)
    bool lastUnmatched = false;  // the last component was left as given (see below)
};

// Resolves a DOS path. Returns 0, InvalidDrive for an unmapped letter, or
// InvalidArgument for an empty path.
int resolve(const std::string& dosPath, HostPath& out);
// The same, but with `matchLast` false a last name component is left as
// given (lastUnmatched set) instead of being matched against its directory:
// a caller that then finds the exact name on the host (an open that
// succeeds) has the path full resolution would give, without the look-up.
int resolve(const std::string& dosPath, HostPath& out, bool matchLast);

// The host directory mapped to a drive letter (upper or lower case); empty
// when the letter is unmapped.
std::string driveMapping(char letter);

// realpath() as a string; empty when the path does not exist.
std::string realPath(const std::string& hostPath);

// Host entries of `directory` (without "." and ".."), unsorted. Empty when the
// directory cannot be read.
std::vector<std::string> listDirectory(const std::string& directory);

// Every entry of `directory` whose name equals `name` case-blind, sorted.
// Served from a cache of listings while the directory is unchanged.
std::vector<std::string> caseBlindMatches(const std::string& directory, const std::string& name);
// Drops the cached listings; called by every change the layer makes.
void forgetDirectoryListings();

struct CallListing;

// Held by a call that makes several look-ups in one directory and changes
// nothing until the last of them (a rename over a file, the choice of a
// temporary name): while it is held on this thread, a directory that was
// changed too recently for the shared cache is still read only once, and
// the one reading serves every look-up whose directory times are unchanged.
class ListingForOneCall {
public:
    ListingForOneCall();
    ~ListingForOneCall();
    ListingForOneCall(const ListingForOneCall&) = delete;
    ListingForOneCall& operator=(const ListingForOneCall&) = delete;

private:
    CallListing* outer_;
    CallListing* own_;
};

// ASCII upper case, which is how DOS compares names.
std::string upper(const std::string& text);
bool equalsCaseBlind(const std::string& a, const std::string& b);

// Host errno -> the layer's error number.
int mapErrno(int hostErrno);

// A host file without write permission for its owner is a DOS read-only file.
// Checked on the mode bits, because the host ignores them for root.
inline bool isReadOnlyMode(mode_t mode) { return (mode & S_IWUSR) == 0; }

// Host time <-> DOS date and time words (local time, 2-second steps). Times
// outside 1980..2107 are clamped to the nearest representable stamp.
DosDateTime toDosDateTime(time_t hostTime);
// Returns false when the words do not name a valid date and time.
bool fromDosDateTime(DosDateTime value, time_t& hostTime);

}  // namespace dos::detail

// The platform layer: the DOS services the kit's four programs use, provided on
// the host. It is the only code that knows the host; the programs call these
// functions and never the host's file, console or clock interfaces directly.
//
// Paths are DOS paths: "\" and "/" both separate components, and each
// component is resolved case-blind against the host directory. A leading
// drive letter ("C:") maps to the host directory named by the environment
// variable HLM_DRIVE_<letter>; an unmapped letter fails with InvalidDrive.
// Without a drive letter a path is relative to the host's current directory
// (or, beginning with a separator, a host path). "." and ".." are handled, and
// ".." at a drive's root stays there, so a drive path never leaves its mapped
// directory. "C:NAME" is relative to the drive's root, or to the current
// directory when that lies inside the drive (there is no per-drive current
// directory). A host file without write permission is a DOS read-only file.
//
// The layer ignores SIGXFSZ (from the first file it opens for writing), so a
// write past the host's file size limit fails with DiskFull instead of
// killing the program.
//
// Error numbers are those of the DOS C runtime's errno, which the programs
// print as they stand ("Unknown errno %d", "Error %d opening %s").
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace dos {

// errno values as the programs see them.
enum Errno : int {
    NoError = 0,
    NoSuchFile = 2,        // ENOENT: file or path component not found
    IoError = 5,           // EIO: a read or write failed on the device
    BadHandle = 9,         // EBADF
    AccessDenied = 13,     // EACCES: read-only file, directory in the way
    FileExists = 17,       // EEXIST
    InvalidDrive = 19,     // ENODEV: a drive letter with no HLM_DRIVE_x mapping
    InvalidArgument = 22,  // EINVAL
    TooManyFiles = 24,     // EMFILE
    DiskFull = 28,         // ENOSPC
};

// DOS file attribute bits, as a directory search reports them.
enum Attribute : uint8_t {
    AttrReadOnly = 0x01,
    AttrHidden = 0x02,
    AttrSystem = 0x04,
    AttrVolumeLabel = 0x08,
    AttrDirectory = 0x10,
    AttrArchive = 0x20,
};

// A file's DOS date and time words: date = (year-1980)<<9 | month<<5 | day,
// time = hour<<11 | minute<<5 | second/2. Local time.
struct DosDateTime {
    uint16_t date = 0;
    uint16_t time = 0;
};

// An open file. Closes itself when destroyed. All offsets are absolute.
class File {
public:
    File() = default;
    ~File();
    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    bool isOpen() const { return fd_ >= 0; }

    // Reads up to `count` bytes at the current position; returns the number
    // read (0 at end of file) or -1 with lastError() set.
    long read(void* buffer, std::size_t count);
    // Writes all `count` bytes, carrying on after partial host writes.
    // Returns `count`, or -1 with lastError() set when any part could not be
    // written: DiskFull for a full disk, a quota or a file size limit (EFBIG),
    // IoError for a device error. Bytes written before the failure may be in
    // the file; a failed write is never reported as a partial success.
    long write(const void* buffer, std::size_t count);
    // Seek to an absolute offset; returns the new offset or -1.
    long seek(long offset);
    // Seek to the end; returns the file's length or -1.
    long seekEnd();
    // Read or write at an absolute offset (seek, then transfer).
    long readAt(long offset, void* buffer, std::size_t count);
    long writeAt(long offset, const void* buffer, std::size_t count);
    // Length of the file, or -1.
    long size() const;

    // The file's DOS date and time (its host modification time, local).
    int getDateTime(DosDateTime& out) const;  // 0 or an errno
    int setDateTime(DosDateTime value);       // 0 or an errno; takes effect now and survives close

    // Closes the file; returns 0 or an errno when the host reports a failed
    // close (for example a write-back error): the data may then be lost, so
    // a caller writing an output treats it as a failed write.
    int close();

    int lastError() const { return lastError_; }

private:
    friend File openFile(const std::string&, bool, int&);
    friend File createFile(const std::string&, int&);
    friend File createTemporaryFor(const std::string&, std::string&, int&);
    int fd_ = -1;
    int lastError_ = 0;
    // A stamp set by setDateTime, applied again in close() so that writes
    // made after it do not move the modification time.
    bool stampPending_ = false;
    DosDateTime stamp_;
};

// Opens an existing file for reading, or for reading and writing. On failure
// returns a closed File and sets `error`.
File openFile(const std::string& dosPath, bool forWriting, int& error);
inline File openForRead(const std::string& dosPath, int& error) { return openFile(dosPath, false, error); }
inline File openForReadWrite(const std::string& dosPath, int& error) { return openFile(dosPath, true, error); }

// Creates a file for reading and writing, deleting an old one first. An
// existing entry that matches the name case-blind is replaced (so two names
// DOS would see as one never exist); a read-only one fails with AccessDenied.
File createFile(const std::string& dosPath, int& error);

// Safe outputs: write a file under a temporary name and put it in place only
// when it is complete, so an interrupted or failed run never leaves a partial
// file under the output's name and never loses the earlier file.
//
// Creates a new empty file under a unique temporary name (created exclusively,
// never an existing file, nor one matching an existing entry case-blind) in
// the directory of `finalDosPath`, so that the later rename stays within one
// directory and is atomic. The name is a valid DOS 8.3 name, HLxxxxxx.TMP.
// `tempDosPath` receives its DOS path (the directory part of `finalDosPath`
// with the temporary name). The caller removes the temporary (deleteFile) on
// every failure after this, including a failed replaceWithTemporary.
File createTemporaryFor(const std::string& finalDosPath, std::string& tempDosPath, int& error);
// Puts a finished (closed) temporary in place of `finalDosPath` by one atomic
// rename over it, so the name always holds either the earlier file or the
// complete new one. An existing entry matching case-blind under another
// spelling is renamed over too (never deleted first) and then given the
// spelling of `finalDosPath` by a second rename; any further case-blind twins
// are removed after that. A read-only file or a directory of that name fails
// with AccessDenied and leaves both files as they were, as does any other
// failure. 0 or an errno.
int replaceWithTemporary(const std::string& tempDosPath, const std::string& finalDosPath);

// Deletes a file; a read-only file fails with AccessDenied. 0 or an errno.
int deleteFile(const std::string& dosPath);
// Renames a file; an existing target matching case-blind is replaced unless
// it is read-only. 0 or an errno.
int renameFile(const std::string& fromDosPath, const std::string& toDosPath);
// Creates one directory level. 0 or an errno (FileExists when an entry of that
// name, matched case-blind, is already there).
int makeDirectory(const std::string& dosPath);
// Tests that a path exists (file or directory) and is accessible. 0 or an errno.
int testAccess(const std::string& dosPath);
// The same, and with `forWriting` also that it is not read-only (AccessDenied).
int testAccess(const std::string& dosPath, bool forWriting);
// Makes a directory the current one (a DOS path, drive letter allowed). 0 or an errno.
int changeDirectory(const std::string& dosPath);
// True when the path names an existing directory.
bool isDirectory(const std::string& dosPath);

// The host path that a DOS path names (an existing entry matched case-blind,
// else the name as given). Fails with InvalidDrive for an unmapped drive.
int resolvePath(const std::string& dosPath, std::string& hostPath);

// One entry found by a directory search.
struct DirEntry {
    std::string name;  // as DOS shows it; a volume label in its 8.3 form
    uint8_t attributes = 0;
    uint32_t size = 0;
    DosDateTime stamp;
};

// Searches a directory with DOS wildcard rules ("*", "?", "*.*" also matches
// names without a dot; case-blind). `pattern` is a path whose last component
// may hold wildcards. Entries with the hidden, system or directory attribute
// are reported only when `attributes` asks for them (hidden: host names that
// begin with "."; read-only: host files without write permission carry
// AttrReadOnly). With AttrVolumeLabel and a pattern in a mapped drive's root,
// the first entry is the drive's volume label: the first line of the file
// .volume-label in the drive's root, read afresh at every call, upper case, in
// 8.3 form (a label longer than 8 characters gets a dot after the eighth:
// HVCHLMS_1 is reported as HVCHLMS_.1). When `attributes` is AttrVolumeLabel
// alone, only the label is reported, as DOS does. The .volume-label file
// itself is never listed, nor "." and "..". The other entries follow sorted
// by upper-cased name so runs repeat. `out` is replaced; NoSuchFile when
// nothing matches.
int findFiles(const std::string& pattern, uint8_t attributes, std::vector<DirEntry>& out);

// True when `name` matches the DOS wildcard `pattern` (case-blind).
bool matchesWildcard(const std::string& pattern, const std::string& name);

// The current directory in DOS form: drive letter, colon, backslash, path,
// upper case (for example "C:\WATCOM"). The drive is the mapped drive whose
// host directory holds the current directory; without one, "C:" and the host
// path with "\" separators.
std::string currentDirectory();

// System date and time (local).
struct SystemDateTime {
    int year = 0, month = 0, day = 0, dayOfWeek = 0;  // dayOfWeek: 0 = Sunday
    int hour = 0, minute = 0, second = 0, hundredths = 0;
};
SystemDateTime now();

// One keystroke without echo: from the terminal in raw mode when standard
// input is a terminal, else one byte of standard input. End of input counts
// as a key (returns -1), so no program ever waits on a pipe. Enter is 13 (a
// line feed read from a pipe is returned as 13 too); a terminal's cursor and
// function keys come as two calls, 0 and then the DOS scan code (72 up,
// 80 down, 75 left, 77 right, 71 Home, 79 End, 73 PgUp, 81 PgDn, 83 Del; 0 for
// other sequences), as DOS reports extended keys.
int readKey();

// An environment variable; empty when unset.
std::string getEnvironment(const std::string& name);
bool hasEnvironment(const std::string& name);

}  // namespace dos

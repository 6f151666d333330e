// Directory search with DOS wildcard rules, and the volume label of a mapped
// drive. The label lives in the file .volume-label in the drive's root (its
// first line, as the user would type it), is read afresh at every search so
// that re-pointing the mapped directory changes the diskette, and is reported
// in the 8.3 form DOS uses. The .volume-label file itself is never listed.
#include <sys/stat.h>

#include <algorithm>
#include <fstream>

#include "dos/internal.h"

namespace dos {

namespace {

const char kLabelFile[] = ".volume-label";

bool globMatch(const std::string& pattern, std::size_t p, const std::string& name, std::size_t n) {
    // Iterative "*" and "?" matching with one backtrack point.
    std::size_t starP = std::string::npos;
    std::size_t starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
            ++p;
            ++n;
        } else if (p < pattern.size() && pattern[p] == '*') {
            starP = p++;
            starN = n;
        } else if (starP != std::string::npos) {
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

// The label in the 8.3 form a DOS directory search reports: upper case, at
// most 11 characters, a dot after the eighth when it is longer than 8.
std::string labelEntryName(const std::string& label) {
    std::string text = detail::upper(label);
    if (text.size() <= 8) return text;
    return text.substr(0, 8) + "." + text.substr(8, 3);
}

// First line of .volume-label in `root`, without its line end and trailing
// blanks; empty when there is none.
std::string readLabel(const std::string& root) {
    std::ifstream in(root + "/" + kLabelFile, std::ios::binary);
    if (!in) return "";
    std::string line;
    std::getline(in, line);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.pop_back();
    return line;
}

bool isDriveRoot(const detail::HostPath& directory) {
    if (directory.onDrive && directory.depth == 0) return true;
    std::string real = detail::realPath(directory.path);
    if (real.empty()) return false;
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        std::string root = detail::driveMapping(letter);
        if (!root.empty() && detail::realPath(root) == real) return true;
    }
    return false;
}

}  // namespace

bool matchesWildcard(const std::string& pattern, const std::string& name) {
    std::string p = detail::upper(pattern);
    std::string n = detail::upper(name);
    if (globMatch(p, 0, n, 0)) return true;
    if (n.find('.') == std::string::npos) {
        // "NAME.*" and "NAME." also match a name without an extension.
        if (p.size() >= 2 && p.compare(p.size() - 2, 2, ".*") == 0)
            return globMatch(p.substr(0, p.size() - 2), 0, n, 0);
        if (!p.empty() && p.back() == '.') return globMatch(p.substr(0, p.size() - 1), 0, n, 0);
    }
    return false;
}

int findFiles(const std::string& pattern, uint8_t attributes, std::vector<DirEntry>& out) {
    out.clear();
    std::size_t cut = pattern.find_last_of("\\/");
    std::string directoryPart;
    std::string namePattern;
    if (cut != std::string::npos) {
        directoryPart = pattern.substr(0, cut + 1);
        namePattern = pattern.substr(cut + 1);
    } else if (pattern.size() >= 2 && pattern[1] == ':') {
        directoryPart = pattern.substr(0, 2);
        namePattern = pattern.substr(2);
    } else {
        directoryPart = ".";
        namePattern = pattern;
    }
    if (namePattern.empty()) return NoSuchFile;

    detail::HostPath directory;
    int error = detail::resolve(directoryPart, directory);
    if (error != NoError) return error;
    struct stat info;
    if (::stat(directory.path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return NoSuchFile;

    if ((attributes & AttrVolumeLabel) != 0 && isDriveRoot(directory)) {
        std::string label = readLabel(directory.path);
        if (!label.empty()) {
            DirEntry entry;
            entry.name = labelEntryName(label);
            entry.attributes = AttrVolumeLabel;
            if (::stat((directory.path + "/" + kLabelFile).c_str(), &info) == 0) {
                entry.stamp = detail::toDosDateTime(info.st_mtim.tv_sec);
            }
            if (matchesWildcard(namePattern, entry.name)) out.push_back(entry);
        }
    }
    if (attributes == AttrVolumeLabel) return out.empty() ? NoSuchFile : NoError;

    std::vector<DirEntry> found;
    for (const std::string& name : detail::listDirectory(directory.path)) {
        if (name == kLabelFile || !matchesWildcard(namePattern, name)) continue;
        std::string host = directory.path == "/" ? "/" + name : directory.path + "/" + name;
        if (::stat(host.c_str(), &info) != 0) continue;  // a dangling link
        DirEntry entry;
        entry.name = name;
        if (S_ISDIR(info.st_mode)) {
            entry.attributes |= AttrDirectory;
        } else if (!S_ISREG(info.st_mode)) {
            continue;  // devices, pipes and sockets are not DOS files
        }
        if (name[0] == '.') entry.attributes |= AttrHidden;
        if (detail::isReadOnlyMode(info.st_mode)) entry.attributes |= AttrReadOnly;
        uint8_t special = entry.attributes & (AttrHidden | AttrSystem | AttrDirectory);
        if ((special & ~attributes) != 0) continue;
        entry.size = S_ISDIR(info.st_mode)         ? 0
                     : info.st_size > 0xFFFFFFFFLL ? 0xFFFFFFFFu
                                                   : static_cast<uint32_t>(info.st_size);
        entry.stamp = detail::toDosDateTime(info.st_mtim.tv_sec);
        found.push_back(entry);
    }
    std::sort(found.begin(), found.end(), [](const DirEntry& a, const DirEntry& b) {
        std::string ua = detail::upper(a.name);
        std::string ub = detail::upper(b.name);
        return ua != ub ? ua < ub : a.name < b.name;
    });
    out.insert(out.end(), found.begin(), found.end());
    return out.empty() ? NoSuchFile : NoError;
}

}  // namespace dos

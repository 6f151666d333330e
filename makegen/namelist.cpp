// Adding entries to the generator's name lists: a literal text, a file name
// completed with a default extension, or every directory entry that matches
// a wildcard pattern (through the platform layer's directory search).
//
// File names are split as DOS splits them: drive ("X:"), directory (up to
// and including the last "/" or "\", at most 65 characters), base name (at
// most 8 characters) and extension (the last "." and at most three more).
#include <new>

#include "dos/dos.h"
#include "makegen/generator.h"

namespace makegen {

namespace {

const std::size_t maxDirectory = 65;
const std::size_t maxBaseName = 8;
const std::size_t maxExtension = 4;  // the dot and three letters

struct DosNameParts {
    std::string drive, directory, baseName, extension;
};

DosNameParts splitDosName(const std::string& name) {
    DosNameParts parts;
    std::size_t pos = 0;
    if (name.size() >= 2 && name[1] == ':') {
        parts.drive = name.substr(0, 2);
        pos = 2;
    }
    std::size_t lastSeparator = name.find_last_of("/\\");
    if (lastSeparator != std::string::npos && lastSeparator >= pos) {
        parts.directory = name.substr(pos, lastSeparator + 1 - pos).substr(0, maxDirectory);
        pos = lastSeparator + 1;
    }
    std::string rest = name.substr(pos);
    std::size_t dot = rest.rfind('.');
    if (dot == std::string::npos) {
        parts.baseName = rest.substr(0, maxBaseName);
    } else {
        parts.baseName = rest.substr(0, dot).substr(0, maxBaseName);
        parts.extension = rest.substr(dot).substr(0, maxExtension);
    }
    return parts;
}

}  // namespace

int addLiteral(NameList& list, const std::string& text) {
    try {
        list.push_back(text);
    } catch (const std::bad_alloc&) {
        return 1;
    }
    return 0;
}

int addFileSpec(NameList& list, const std::string& name, const std::string& defaultExtension) {
    DosNameParts parts = splitDosName(name);
    if (parts.extension.empty()) parts.extension = defaultExtension;
    return addLiteral(list, parts.drive + parts.directory + parts.baseName + parts.extension);
}

int addWildcardSpec(NameList& list, const std::string& pattern, const std::optional<std::string>& extension) {
    DosNameParts parts = splitDosName(pattern);
    std::string suffix;
    if (extension) suffix = (!extension->empty() && (*extension)[0] == '.') ? *extension : "." + *extension;

    std::vector<dos::DirEntry> entries;
    // Every kind of entry counts: files, sub-directories, hidden and system ones.
    const uint8_t everyKind = dos::AttrHidden | dos::AttrSystem | dos::AttrDirectory;
    if (dos::findFiles(pattern, everyKind, entries) != dos::NoError) return 0;

    int status = 0;
    for (const dos::DirEntry& entry : entries) {
        // A sub-directory's "." and ".." entries name no file of the project.
        if (entry.name == "." || entry.name == "..") continue;
        std::size_t dot = entry.name.rfind('.');
        std::string base = dot == std::string::npos ? entry.name : entry.name.substr(0, dot);
        if (addLiteral(list, parts.drive + parts.directory + base + suffix) != 0) status = 1;
    }
    return status;
}

}  // namespace makegen

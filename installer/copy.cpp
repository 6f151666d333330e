// Copying one copy-plan entry: the diskette's label check (repeated until the
// right diskette is in the drive), the destination directory, the listing of
// the source and each file's copy through one 55296-byte buffer, keeping the
// source's DOS date and time. Each copy is written under a temporary name
// and renamed into place when complete, so a failed or killed copy leaves no
// partial file behind (a later run would take it for an installed one and
// skip it) and an earlier file stays until the new one replaces it.
#include <cctype>

#include "dos/dos.h"
#include "dos/installer_extra.h"
#include "installer/installer.h"

namespace installer {

namespace {

bool sameText(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

bool labelMatches(char drive, const std::string& expected) {
    std::vector<dos::DirEntry> found;
    if (dos::findFiles(formatText("%c:/*.*", drive), dos::AttrVolumeLabel, found) != dos::NoError) return false;
    for (const dos::DirEntry& entry : found) {
        if (entry.attributes & dos::AttrVolumeLabel) return sameText(entry.name, expected);
    }
    return false;
}

}  // namespace

std::string expectedLabelText(const std::string& label) {
    if (label.size() < 9) return label;
    return formatText("%.8s.%.3s", label.c_str(), label.c_str() + 8);
}

void checkDiskLabel(Display& display, char drive, const std::string& label, const std::string& diskName) {
    std::string expected = expectedLabelText(label);
    while (!labelMatches(drive, expected)) {
        showBox(display, 15, 19, DiskRequestAttribute,
                {formatText("      Insert %s in drive %c:      ", diskName.c_str(), drive), "Labelled as " + label,
                 "Press <ENTER> when ready"});
        while (waitKey(display) != dos::KeyEnter) {}
        restoreRows(display, 15, 19);
    }
}

void copyDirectory(Display& display, const InstallSettings& settings, const CopyPlanEntry& entry) {
    const DistributionDisk& disk = distributionDisks[entry.disk - 1];
    bool network = !settings.sourcePath.empty();
    if (!network) checkDiskLabel(display, settings.sourceDrive, disk.label, disk.name);

    std::string subdirectory = entry.subdirectory;
    if (!subdirectory.empty()) {
        std::string directory = settings.destPath + subdirectory.substr(0, subdirectory.size() - 1);
        dos::makeDirectory(directory);
        int error = dos::testAccess(directory);
        if (error != 0) failInstallation(display, formatText("Error %d on access of %s", error, directory.c_str()));
    }

    char diskNumber = disk.label[8];
    const char* source = settings.sourcePath.c_str();
    if (network) {
        // A network directory without the disk's directory is a wrong source
        // path, not a disk with nothing to copy.
        std::string diskDirectory = formatText("%s%c", source, diskNumber);
        int error = dos::testAccess(diskDirectory);
        if (error != 0) failInstallation(display, formatText("Error %d on access of %s", error, diskDirectory.c_str()));
    }
    std::string pattern = network ? formatText("%s%c/%s%s", source, diskNumber, entry.subdirectory, entry.pattern)
                                  : formatText("%c:/%s%s", settings.sourceDrive, entry.subdirectory, entry.pattern);
    std::vector<dos::DirEntry> files;
    int error = dos::findFiles(pattern, dos::AttrHidden | dos::AttrSystem, files);
    // No match is an empty directory; anything else means the source cannot be read.
    if (error != dos::NoError && error != dos::NoSuchFile) {
        failInstallation(display, formatText("Error %d on access of %s", error, pattern.c_str()));
    }
    for (const dos::DirEntry& file : files) {
        if (file.attributes & (dos::AttrDirectory | dos::AttrVolumeLabel)) continue;
        const char* name = file.name.c_str();
        std::string from = network ? formatText("%s%c\\%s%s", source, diskNumber, entry.subdirectory, name)
                                   : formatText("%c:/%s%s", settings.sourceDrive, entry.subdirectory, name);
        std::string to = settings.destPath + subdirectory + file.name;
        std::string fitted = fitText(to, 50, 20, 25);
        dos::checkInterrupt();
        if (settings.overwrite == 0 && dos::testAccess(to, true) == dos::NoError) {
            showBox(display, 15, 17, ProgressAttribute, {formatText("File %s already exists", fitted.c_str())});
            display.show();
            display.pause(50);
        } else {
            showBox(display, 15, 17, ProgressAttribute, {formatText("Copying %s to %s", name, fitted.c_str())});
            display.show();
            copyFile(display, from, to);
        }
        restoreRows(display, 15, 17);
    }
}

int OutputFile::open(const std::string& finalPath) {
    if (dos::isDirectory(finalPath) || dos::testAccess(finalPath, true) == dos::AccessDenied) return dos::AccessDenied;
    int error = 0;
    file = dos::createTemporaryFor(finalPath, temporary, error);
    return file.isOpen() ? 0 : error;
}

int OutputFile::place(const std::string& finalPath) {
    int error = dos::replaceWithTemporary(temporary, finalPath);
    if (error == 0) temporary.clear();
    return error;
}

void OutputFile::discard() {
    file.close();
    if (!temporary.empty()) dos::deleteFile(temporary);
    temporary.clear();
}

void copyFile(Display& display, const std::string& source, const std::string& destination) {
    int error = 0;
    dos::File input = dos::openForRead(source, error);
    if (!input.isOpen()) failInstallation(display, formatText("Error %d opening %s", error, source.c_str()));
    OutputFile output;
    error = output.open(destination);
    if (error != 0) failInstallation(display, formatText("Error %d opening %s", error, destination.c_str()));
    // The temporary goes before the error box waits for its key.
    auto fail = [&](const std::string& message) {
        output.discard();
        failInstallation(display, message);
    };

    const long expected = input.size();
    std::vector<char> buffer(CopyBufferSize);
    long total = 0;
    for (;;) {
        dos::checkInterrupt();
        long got = input.read(buffer.data(), buffer.size());
        if (got < 0 || (got == 0 && expected >= 0 && total < expected)) {
            int cause = got < 0 && input.lastError() != 0 ? input.lastError() : dos::IoError;
            fail(formatText("Error %d reading %s", cause, source.c_str()));
        }
        if (got > 0) {
            long put = output.file.write(buffer.data(), static_cast<std::size_t>(got));
            if (put != got) {
                int cause = output.file.lastError() != 0 ? output.file.lastError() : dos::DiskFull;
                fail(formatText("Error %d writing %s", cause, destination.c_str()));
            }
            total += got;
        }
        if (got < static_cast<long>(buffer.size())) break;
    }
    dos::DosDateTime stamp;
    if (input.getDateTime(stamp) == 0) output.file.setDateTime(stamp);
    error = input.close();
    if (error != 0) fail(formatText("Error %d closing %s", error, source.c_str()));
    error = output.file.close();
    if (error != 0) fail(formatText("Error %d closing %s", error, destination.c_str()));
    // Complete with its permissions before it takes the name.
    dos::copyExecutePermission(source, output.temporary);
    error = output.place(destination);
    if (error != 0) fail(formatText("Error %d writing %s", error, destination.c_str()));
}

}  // namespace installer

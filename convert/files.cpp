// Whole-file reading and the write-then-rename replacement of the output.
#include "convert/files.h"

#include <cstring>

#include "dos/dos.h"

namespace convert {

namespace {

// Moves whole files between disk and memory through the dos layer, turning its error codes into
// refusals with a readable text. Reading sizes the buffer first and then fills it; replacing
// writes, closes and renames in that order.
std::string errorText(int error) {
    return std::strerror(error) + std::string(" (error ") + std::to_string(error) + ")";
}

}  // namespace

Bytes readWholeFile(const std::string& path) {
    int error = 0;
    dos::File file = dos::openForRead(path, error);
    if (!file.isOpen()) refuse("cannot open: " + errorText(error));
    long size = file.size();
    if (size < 0) refuse("cannot read: " + errorText(file.lastError()));
    Bytes bytes(static_cast<std::size_t>(size));
    std::size_t done = 0;
    while (done < bytes.size()) {
        long got = file.read(bytes.data() + done, bytes.size() - done);
        if (got < 0) refuse("cannot read: " + errorText(file.lastError()));
        // End of file came sooner than the size promised; the resize below then drops the unread
        // tail instead of returning zero bytes.
        if (got == 0) break;
        done += std::size_t(got);
    }
    bytes.resize(done);
    return bytes;
}

void replaceFile(const std::string& path, const Bytes& contents) {
    std::string temporary;
    int error = 0;
    dos::File file = dos::createTemporaryFor(path, temporary, error);
    if (!file.isOpen()) refuse("cannot create a temporary file in its directory: " + errorText(error));
    // Every failure from here on removes the temporary; the output's name
    // keeps the earlier file until the one rename below.
    long wrote = file.write(contents.data(), contents.size());
    // A short write, say 1000 of 4096 bytes, carries no error code of its own and is reported as a
    // full disk.
    int writeError = wrote == long(contents.size())  ? 0
                     : wrote < 0 && file.lastError() ? file.lastError()
                                                     : int(dos::DiskFull);
    // Closing comes before the rename, so an error that only shows up at close still leaves the
    // old output in place.
    int closeError = file.close();
    if (writeError || closeError) {
        dos::deleteFile(temporary);
        refuse("cannot write " + baseName(temporary) + ": " + errorText(writeError ? writeError : closeError));
    }
    error = dos::replaceWithTemporary(temporary, path);
    if (error) {
        dos::deleteFile(temporary);
        refuse("cannot replace: " + errorText(error));
    }
}

std::string baseName(const std::string& path) {
    // "C:\OBJ\A.OBJ" gives "A.OBJ"; a path ending in a separator gives an empty name.
    std::size_t cut = path.find_last_of("/\\:");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

}  // namespace convert

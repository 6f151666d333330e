// The scratch directory and file helpers of scratch.h.
#include "tests/support/scratch.h"

#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace testsupport {

namespace fs = std::filesystem;

// Whole-file reading and writing in binary mode, and a temporary directory built on top of them.
// The constructor creates the directory and may step into it; the destructor steps back out before
// deleting it. The class's read and write go through the free functions, so a file that cannot be
// read gives an empty text there, while a failed write throws.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string readExistingFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeFile(const fs::path& path, const std::string& bytes) {
    // A bare file name has no parent, and there is then nothing to create.
    if (path.has_parent_path()) fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

// The process id keeps test processes running side by side apart, and the serial separates
// directories within one process. A leftover with the same name is removed first, so the directory
// starts empty.
ScratchDir::ScratchDir(Placement placement) {
    static int serial = 0;
    path_ = fs::temp_directory_path() / ("hlm_test_" + std::to_string(::getpid()) + "_" + std::to_string(serial++));
    fs::remove_all(path_);
    fs::create_directories(path_);
    if (placement == MakeCurrent) {
        previous_ = fs::current_path();
        fs::current_path(path_);
    }
}

// Errors are swallowed here because an exception leaving a destructor would end the test process.
ScratchDir::~ScratchDir() {
    std::error_code ignored;
    if (!previous_.empty()) fs::current_path(previous_, ignored);
    // Read-only files and directories a test made must not stop the clean-up.
    for (auto& entry : fs::recursive_directory_iterator(path_, ignored))
        fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(path_, ignored);
}

std::vector<std::string> ScratchDir::entries() const {
    std::vector<std::string> names;
    // Directory iteration has no fixed order, so the names are sorted to compare reliably.
    for (auto& entry : fs::directory_iterator(path_)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

void ScratchDir::write(const std::string& relative, const std::string& bytes) const {
    writeFile(path_ / relative, bytes);
}

std::string ScratchDir::read(const std::string& relative) const { return readFile(path_ / relative); }

bool ScratchDir::exists(const std::string& relative) const { return fs::exists(path_ / relative); }

}  // namespace testsupport

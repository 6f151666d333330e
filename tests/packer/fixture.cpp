// Test helpers for the packer: scratch directories, files, running the real
// programs (with an optional file-size limit), in-process packing.
#include "tests/packer/fixture.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "format/module_format.h"

namespace packtest {

Bytes toBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

void writeFile(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

Bytes readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

ScratchDir::ScratchDir() {
    static int serial = 0;
    path_ = std::filesystem::temp_directory_path() /
            ("packer_test_" + std::to_string(::getpid()) + "_" + std::to_string(serial++));
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(path_);
}

ScratchDir::~ScratchDir() {
    std::error_code ignored;
    std::filesystem::current_path(previous_, ignored);
    // Read-only files a test made must not stop the clean-up.
    for (auto& entry : std::filesystem::recursive_directory_iterator(path_, ignored))
        std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
}

std::vector<std::string> ScratchDir::entries() const {
    std::vector<std::string> names;
    for (auto& entry : std::filesystem::directory_iterator(path_)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

RunResult runProgram(const std::string& program, const std::vector<std::string>& args, long fileSizeLimit) {
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) throw std::runtime_error("pipe");
    pid_t child = ::fork();
    if (child == 0) {
        ::dup2(pipeEnds[1], 1);
        ::close(pipeEnds[0]);
        ::close(pipeEnds[1]);
        if (fileSizeLimit >= 0) {
            std::signal(SIGXFSZ, SIG_IGN);  // a write past the limit then fails with EFBIG
            struct rlimit limit = {rlim_t(fileSizeLimit), rlim_t(fileSizeLimit)};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        }
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(pipeEnds[1]);
    RunResult result;
    char chunk[4096];
    long got;
    while ((got = ::read(pipeEnds[0], chunk, sizeof chunk)) > 0) result.out.append(chunk, std::size_t(got));
    ::close(pipeEnds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

PackRun packInProcess(const std::string& source, const std::string& target, bool exhaustive) {
    packr::Packer pk;
    pk.exhaustiveSearch = exhaustive;
    PackRun run;
    run.status = packr::runPacker({source, target}, pk);
    run.console = pk.console;
    return run;
}

Bytes packBytes(const Bytes& data, const std::string& name, bool exhaustive) {
    writeFile(name, data);
    PackRun run = packInProcess(name, name + ".PK", exhaustive);
    if (run.status != 0) return {};
    Bytes packed = readFile(name + ".PK");
    std::filesystem::remove(name);
    std::filesystem::remove(name + ".PK");
    return packed;
}

Bytes analyzeBytes(const Bytes& data, packr::Packer& pk, bool exhaustive) {
    writeFile("SOURCE.BIN", data);
    int error = 0;
    pk.exhaustiveSearch = exhaustive;
    pk.source = dos::openForReadWrite("SOURCE.BIN", error);
    pk.tempFile = dos::createFile(packr::kTempFileName, error);
    packr::SeedCounts(pk);
    if (packr::AnalyzeHLM(pk) != 0) throw std::runtime_error("analysis failed: " + pk.console);
    pk.source.close();
    pk.tempFile.close();
    return readFile(packr::kTempFileName);
}

Bytes makeModule(std::size_t size, uint32_t formatVersion, uint8_t (*fill)(std::size_t)) {
    Bytes module(size);
    for (std::size_t i = 0; i < size; i++) module[i] = fill(i);
    std::memcpy(module.data(), format::kSignatureText, 23);
    module[23] = format::kSignatureEnd;
    format::putU32(&module[24], formatVersion);
    return module;
}

}  // namespace packtest

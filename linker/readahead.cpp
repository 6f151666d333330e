// Read-ahead of the object files. When the storage budget is unlimited, a
// few threads read whole object files, in input-list order, ahead of pass
// one, and the files' bytes stay held until the link pass has moved past
// them: pass one decodes from memory while later files are still being
// read, and the link pass reads no file again.
//
// A thread only ever opens a file under its name as written and reads it
// whole; anything else (a name found through the search directories, a
// failed open, a size of 0, a short read) leaves the file to the ordinary
// opening and paging in storage.cpp, which reports what it finds exactly as
// it would without the read-ahead. Held bytes are never charged to the
// budget, which is why the read-ahead is only used when the budget has no
// limit: a budgeted run keeps its page discipline and its messages.
#include <algorithm>
#include <atomic>
#include <new>
#include <system_error>
#include <thread>

#include "linker/link.h"

namespace linker {

namespace {

uint8_t readWhole(HeldInput& held, const std::string& path) {
    int error = 0;
    dos::File file = dos::openForRead(path, error);
    uint8_t state = HeldInput::Failed;
    if (file.isOpen()) {
        long size = file.size();
        if (size > 0 && uint64_t(size) <= UINT32_MAX) {
            held.bytes.reset(new (std::nothrow) uint8_t[std::size_t(size)]);
            if (held.bytes && file.read(held.bytes.get(), std::size_t(size)) == size) {
                held.size = uint32_t(size);
                state = HeldInput::Ready;
            } else {
                held.bytes.reset();
            }
        }
        file.close();
    }
    return state;
}

void readAhead(HeldInput& held, const std::string& path) {
    uint8_t state = HeldInput::Failed;
    try {
        state = readWhole(held, path);
    } catch (...) {
        held.bytes.reset();  // out of host memory: the ordinary opening reports it
    }
    held.state.store(state, std::memory_order_release);
    held.state.notify_all();
}

}  // namespace

unsigned readAheadThreads(const LinkRun& run) {
    if (run.readAheadThreads >= 0) return unsigned(run.readAheadThreads);
    unsigned cores = std::thread::hardware_concurrency();
    return std::clamp(cores / 2, 1u, 4u);
}

ReadAhead::ReadAhead(LinkRun& run) {
    unsigned threads = readAheadThreads(run);
    if (threads == 0 || run.storage.budget.limit != SIZE_MAX || usesMemoryInputs(run) || !run.inputFiles) return;
    std::size_t count = 0;
    for (InputFile* file = run.inputFiles; file; file = file->next) ++count;
    run.heldInputs = std::make_unique<HeldInput[]>(count);
    files_.reserve(count);
    std::size_t index = 0;
    for (InputFile* file = run.inputFiles; file; file = file->next) {
        file->held = &run.heldInputs[index++];
        files_.push_back(file);
        held_.push_back(file->held);
        paths_.push_back(file->foundPath.empty() ? file->path : file->foundPath);
    }
    threads = unsigned(std::min<std::size_t>(threads, count));
    try {
        for (unsigned t = 0; t < threads; ++t)
            workers_.emplace_back([this] {
                for (;;) {
                    std::size_t i = next_.fetch_add(1, std::memory_order_relaxed);
                    if (i >= files_.size() || stop_.load(std::memory_order_relaxed)) return;
                    readAhead(*held_[i], paths_[i]);
                }
            });
    } catch (const std::system_error&) {
        // Fewer threads than asked for; with none, nothing is read ahead.
    }
    if (workers_.empty()) {
        for (InputFile* file : files_) file->held = nullptr;
        files_.clear();
        held_.clear();
        paths_.clear();
    }
}

ReadAhead::~ReadAhead() {
    stop_.store(true, std::memory_order_relaxed);
    for (std::thread& worker : workers_) worker.join();
    // A file no thread reached is left to the ordinary opening.
    for (InputFile* file : files_)
        if (file->held && file->held->state.load(std::memory_order_acquire) == HeldInput::Pending) file->held = nullptr;
}

bool takeHeldInput(InputFile& file) {
    HeldInput* held = file.held;
    if (!held) return false;
    uint8_t state;
    while ((state = held->state.load(std::memory_order_acquire)) == HeldInput::Pending) held->state.wait(state);
    if (state != HeldInput::Ready) {
        file.held = nullptr;
        return false;
    }
    return true;
}

void releaseHeldInput(InputFile& file) {
    if (!file.held) return;
    file.held->bytes.reset();
    file.held = nullptr;
}

}  // namespace linker

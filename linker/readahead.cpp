// Read-ahead of the object files. When the storage budget is unlimited, a
// few threads read whole object files, in input-list order, ahead of the
// pass that reads them (pass one, and the link pass when its own workers do
// not run), at most a window of files ahead, into buffers reused from file
// to file. A pass decodes from memory while the next files are being read,
// and the files held at any time are only the window's.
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

void ReadAhead::readFile(std::size_t index) {
    HeldInput& held = held_[index];
    Buffer& buffer = buffers_[index % buffers_.size()];
    uint8_t state = HeldInput::Failed;
    try {
        int error = 0;
        dos::File file = dos::openForRead(paths_[index], error);
        if (file.isOpen()) {
            long size = file.size();
            if (size > 0 && uint64_t(size) <= UINT32_MAX) {
                if (buffer.capacity < std::size_t(size)) {
                    buffer.bytes.reset();
                    buffer.capacity = 0;
                    buffer.bytes.reset(new (std::nothrow) uint8_t[std::size_t(size)]);
                    if (buffer.bytes) buffer.capacity = std::size_t(size);
                }
                if (buffer.bytes && file.read(buffer.bytes.get(), std::size_t(size)) == size) {
                    held.bytes = buffer.bytes.get();
                    held.size = uint32_t(size);
                    state = HeldInput::Ready;
                }
            }
            file.close();
        }
    } catch (...) {
        // Out of host memory: the ordinary opening reports it.
    }
    held.state.store(state, std::memory_order_release);
    held.state.notify_all();
}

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
    held_ = std::make_unique<HeldInput[]>(count);
    files_.reserve(count);
    paths_.reserve(count);
    for (InputFile* file = run.inputFiles; file; file = file->next) {
        HeldInput& held = held_[files_.size()];
        held.owner = this;
        held.index = files_.size();
        file->held = &held;
        files_.push_back(file);
        paths_.push_back(file->foundPath.empty() ? file->path : file->foundPath);
    }
    window_.setSize(count, std::size_t(kFilesAheadPerThread) * threads);
    buffers_.resize(std::min(window_.window() + 1, count));
    threads = unsigned(std::min<std::size_t>(threads, count));
    try {
        for (unsigned t = 0; t < threads; ++t) workers_.emplace_back([this] { work(); });
    } catch (const std::system_error&) {
        // Fewer threads than asked for; with none, nothing is read ahead.
    }
    if (workers_.empty()) {
        for (InputFile* file : files_) file->held = nullptr;
        files_.clear();
    }
}

bool FileWindow::claim(std::size_t& index) {
    std::size_t i = next_.fetch_add(1, std::memory_order_relaxed);
    if (i >= files_) return false;
    for (std::size_t taken; i >= (taken = taken_.load(std::memory_order_acquire)) + window_;) {
        if (stop_.load(std::memory_order_acquire)) return false;
        taken_.wait(taken, std::memory_order_acquire);
    }
    if (stop_.load(std::memory_order_acquire)) return false;
    index = i;
    return true;
}

void FileWindow::taken(std::size_t index) {
    if (index + 1 <= taken_.load(std::memory_order_relaxed)) return;
    taken_.store(index + 1, std::memory_order_release);
    // The workers are woken once half of the window is free, not for every
    // file: they work through a batch, and the pass rarely waits for a wake
    // (which costs tens of microseconds on a virtual machine).
    if ((index + 1) % std::max<std::size_t>(window_ / 2, 1) == 0) taken_.notify_all();
}

void FileWindow::stop() {
    stop_.store(true, std::memory_order_release);
    taken_.fetch_add(1, std::memory_order_release);  // wakes the workers that wait for the window
    taken_.notify_all();
}

void ReadAhead::work() {
    for (std::size_t i; window_.claim(i);) {
        uint8_t pending = HeldInput::Pending;
        if (held_[i].state.compare_exchange_strong(pending, HeldInput::Reading, std::memory_order_acq_rel)) readFile(i);
    }
}

ReadAhead::~ReadAhead() {
    window_.stop();
    for (std::thread& worker : workers_) worker.join();
    // The pass is over: what it did not take is not held any more.
    for (InputFile* file : files_) file->held = nullptr;
}

bool takeHeldInput(InputFile& file) {
    HeldInput* held = file.held;
    if (!held) return false;
    // A file no thread has started is read by the pass itself rather than
    // waited for (on a busy machine a thread may be slow to run).
    uint8_t state = HeldInput::Pending;
    if (!held->state.compare_exchange_strong(state, HeldInput::Failed, std::memory_order_acq_rel)) {
        state = waitWhile(held->state, uint8_t(HeldInput::Reading));
    } else {
        state = HeldInput::Failed;
    }
    held->owner->taken(held->index);
    if (state != HeldInput::Ready) {
        file.held = nullptr;
        return false;
    }
    return true;
}

void ReadAhead::taken(std::size_t index) { window_.taken(index); }

void ReadAhead::released(std::size_t index) {
    Buffer& buffer = buffers_[index % buffers_.size()];
    if (buffer.capacity > kKeptBufferSize) {
        buffer.bytes.reset();
        buffer.capacity = 0;
    }
}

void releaseHeldInput(InputFile& file) {
    if (!file.held) return;
    file.held->bytes = nullptr;
    file.held->owner->released(file.held->index);
    file.held = nullptr;
}

}  // namespace linker

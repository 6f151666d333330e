// Storage and the object file cache. Object files are read in 4096-byte
// pages; pass one keeps the pages it reads in a cache per file so the link
// pass finds them again, and the link pass drops each page once it has moved
// past it. All storage is charged to one byte budget (unlimited unless a test
// sets it): when a request does not fit, the allocator gives back cached
// pages, earliest files first and the newest page of a file first, and in the
// link pass it has the data records written out once before the run ends
// with the fatal memory message.
#include <algorithm>
#include <cstring>
#include <new>
#include <system_error>

#include "linker/link.h"

namespace linker {

// ---------------------------------------------------------------------------
// Blocks.

StorageBlock::StorageBlock(StorageBlock&& other) noexcept
    : bytes_(std::move(other.bytes_)), size_(other.size_), budget_(other.budget_) {
    other.size_ = 0;
    other.budget_ = nullptr;
}

StorageBlock& StorageBlock::operator=(StorageBlock&& other) noexcept {
    if (this != &other) {
        release();
        bytes_ = std::move(other.bytes_);
        size_ = other.size_;
        budget_ = other.budget_;
        other.size_ = 0;
        other.budget_ = nullptr;
    }
    return *this;
}

void StorageBlock::release() {
    if (budget_) budget_->used -= size_;
    bytes_.reset();
    size_ = 0;
    budget_ = nullptr;
}

bool tryHeap(StorageBudget& budget, std::size_t size, StorageBlock& out) {
    if (!tryHeapUnfilled(budget, size, out)) return false;
    std::memset(out.bytes_.get(), 0, size);
    return true;
}

bool tryHeapUnfilled(StorageBudget& budget, std::size_t size, StorageBlock& out) {
    if (size > budget.limit - budget.used) return false;
    std::unique_ptr<uint8_t[]> bytes(new (std::nothrow) uint8_t[size ? size : 1]);
    if (!bytes) return false;
    out.release();
    out.bytes_ = std::move(bytes);
    out.size_ = size;
    out.budget_ = &budget;
    budget.used += size;
    return true;
}

namespace {

bool tryCharge(StorageBudget& budget, std::size_t size) {
    if (size > budget.limit - budget.used) return false;
    budget.used += size;
    return true;
}

// ---------------------------------------------------------------------------
// Page bits and cache lists.

void setPageBit(InputFile& file, uint32_t page, bool on) {
    uint8_t& byte = file.pageBitmap.data()[page / 8];
    uint8_t bit = uint8_t(1u << (page % 8));
    byte = on ? uint8_t(byte | bit) : uint8_t(byte & ~bit);
}

void pushCachedPage(InputFile& file, std::unique_ptr<PageBuffer> page) {
    uint32_t number = page->pageNumber;
    PageBuffer* raw = page.get();
    raw->previous = nullptr;
    raw->next = file.cachedPages;
    if (file.cachedPages) file.cachedPages->previous = raw;
    file.cachedPages = raw;
    ++file.cachedPageCount;
    file.pageSlots[number] = std::move(page);
    setPageBit(file, number, true);
}

std::unique_ptr<PageBuffer> unlinkCachedPage(InputFile& file, PageBuffer* page) {
    if (page->previous)
        page->previous->next = page->next;
    else
        file.cachedPages = page->next;
    if (page->next) page->next->previous = page->previous;
    page->next = page->previous = nullptr;
    --file.cachedPageCount;
    setPageBit(file, page->pageNumber, false);
    return std::move(file.pageSlots[page->pageNumber]);
}

// The first file, from the start of the input list, whose cache holds pages.
// The walk stops at currentInput when that holds none, unless `pastCurrent`
// (the flush of the data records has been tried): a later file's pages are
// read again in the link pass, so the flush comes first.
InputFile* findVictim(LinkRun& run, bool pastCurrent) {
    for (InputFile* file = run.inputFiles; file; file = file->next) {
        if (file->cachedPages) return file;
        if (file == run.storage.currentInput && !pastCurrent) return nullptr;
    }
    return nullptr;
}

// Gives back the newest cached page of `victim`.
void giveBackPage(LinkRun& run, InputFile& victim) {
    std::unique_ptr<PageBuffer> page = unlinkCachedPage(victim, victim.cachedPages);
    ++run.storage.pagesGivenBack;
    if (&victim == run.storage.currentInput && run.storage.workingPage->pageNumber == kEmptyPage)
        run.storage.workingPage = std::move(page);  // the old empty working buffer is freed
}

// The allocation rule shared by allocateZeroed and chargeStorage: `attempt`
// tries the heap once; pages are given back and, in the link pass, the data
// records flushed once until it succeeds.
template <class Attempt>
void obtainStorage(LinkRun& run, std::size_t size, Attempt attempt) {
    bool flushTried = false;
    for (;;) {
        if (attempt()) return;
        if (InputFile* victim = findVictim(run, flushTried)) {
            giveBackPage(run, *victim);
            continue;
        }
        if (run.passNumber == 2 && !flushTried && !run.storage.flushing) {
            flushTried = true;
            run.storage.flushing = true;
            ++run.storage.flushesByAllocator;
            flushDataRecords(run);
            run.storage.flushing = false;
            continue;
        }
        report(run, Msg::CantAllocate, {static_cast<unsigned long>(size)});
    }
}

}  // namespace

StorageBlock allocateZeroed(LinkRun& run, std::size_t size) {
    StorageBlock block;
    obtainStorage(run, size, [&] { return tryHeap(run.storage.budget, size, block); });
    return block;
}

StorageBlock allocateUnfilled(LinkRun& run, std::size_t size) {
    StorageBlock block;
    obtainStorage(run, size, [&] { return tryHeapUnfilled(run.storage.budget, size, block); });
    return block;
}

void chargeStorageSlowly(LinkRun& run, std::size_t size) {
    obtainStorage(run, size, [&] { return tryCharge(run.storage.budget, size); });
}

StorageBlock allocatePage(LinkRun& run, std::size_t size) {
    StorageBlock block;
    for (;;) {
        if (tryHeapUnfilled(run.storage.budget, size, block)) return block;
        InputFile* victim = nullptr;
        for (InputFile* file = run.inputFiles; file && file != run.storage.currentInput; file = file->next)
            if (file->cachedPages) {
                victim = file;
                break;
            }
        if (!victim) return block;
        unlinkCachedPage(*victim, victim->cachedPages);
        ++run.storage.pagesGivenBack;
    }
}

void reallocate(LinkRun& run, StorageBlock& block, std::size_t size) {
    if (!block.empty() && block.size() >= size) return;
    StorageBlock bigger = allocateZeroed(run, size);
    if (!block.empty()) std::memcpy(bigger.data(), block.data(), block.size());
    block = std::move(bigger);
}

// ---------------------------------------------------------------------------
// Input files.

void startStorage(LinkRun& run) {
    StorageState& storage = run.storage;
    storage.inputOpen = false;
    storage.currentInput = nullptr;
    auto page = std::make_unique<PageBuffer>();
    if (!tryHeap(storage.budget, kPageBufferCharge, page->memory))
        report(run, Msg::CantAllocate, {static_cast<unsigned>(kPageBufferCharge)});
    page->pageNumber = kEmptyPage;
    storage.workingPage = std::move(page);
}

void closeInput(LinkRun& run) {
    StorageState& storage = run.storage;
    if (storage.inputOpen) {
        storage.inputOpen = false;
        int error = storage.currentInput->memoryBytes ? 0 : storage.inputHandle.close();
        if (error) report(run, Msg::CantClose, {storage.currentInput->path, error});
    }
    storage.handleOffset = UINT64_MAX;
    if (storage.workingPage) storage.workingPage->pageNumber = kEmptyPage;
}

void selectInput(LinkRun& run, InputFile& file) {
    closeInput(run);
    file.position = 0;
    run.storage.currentInput = &file;
    // When read ahead, the pass reads the held bytes; pages pass one cached
    // (a file it read itself) are not needed any more.
    if (takeHeldInput(file))
        while (file.cachedPages) unlinkCachedPage(file, file.cachedPages);
}

void openInput(LinkRun& run, InputFile& file) {
    closeInput(run);
    StorageState& storage = run.storage;
    int error = 0;
    if (takeHeldInput(file)) {
        // Read ahead whole under its name as written, which is where the
        // search would have found it (the name exists as written).
        if (file.foundPath.empty()) file.foundPath = file.path;
        storage.currentInput = &file;
        ++storage.fileOpens;
        file.fileSize = file.held->size;
        file.position = 0;
        return;
    }
    if (usesMemoryInputs(run)) {
        // Held in memory: "opening" finds the bytes; reads copy from them.
        file.memoryBytes = findMemoryInput(run, file.path);
        if (!file.memoryBytes) {
            explainOpenFailure(run, dos::NoSuchFile);
            report(run, Msg::CantOpenFile, {file.path, -1});
        }
    } else {
        if (file.foundPath.empty()) file.foundPath = locateNamedFile(run, file.path);
        storage.inputHandle = openForReading(run, file.foundPath, error);
        if (!storage.inputHandle.isOpen()) report(run, Msg::CantOpenFile, {file.path, -1});
    }
    storage.inputOpen = true;
    storage.currentInput = &file;
    storage.handleOffset = 0;
    ++storage.fileOpens;
    if (file.memoryBytes && !file.bitmapMade) {
        file.fileSize = uint32_t(std::min<std::size_t>(file.memoryBytes->size(), UINT32_MAX));
        file.pageBitmap = allocateZeroed(run, (std::size_t(file.fileSize) + 32767) / 32768);
        file.pageSlots.resize((std::size_t(file.fileSize) + kPageSize - 1) / kPageSize);
        file.bitmapMade = true;
    }
    if (!file.bitmapMade) {
        // The size from the file's status leaves the handle at offset 0 for
        // the first page; a size of 0 (also what a device reports) is taken
        // by seeking to the end, as the file's end decides.
        long size = storage.inputHandle.size();
        if (size <= 0) {
            size = storage.inputHandle.seekEnd();
            if (size < 0) report(run, Msg::SeekFailed, {file.path});
            storage.handleOffset = uint64_t(size);
        }
        file.fileSize = uint32_t(size);
        file.pageBitmap = allocateZeroed(run, (std::size_t(file.fileSize) + 32767) / 32768);
        file.pageSlots.resize((std::size_t(file.fileSize) + kPageSize - 1) / kPageSize);
        file.bitmapMade = true;
    }
    file.position = 0;
}

const uint8_t* readRecordContents(LinkRun& run, InputFile& file, StorageBlock& buffer, uint32_t count) {
    if (file.held) {
        // Held whole: the record is read where it lies.
        if (uint64_t(file.position) + count > file.held->size) report(run, Msg::ReadProblem, {file.path, -1});
        const uint8_t* contents = file.held->bytes + file.position;
        file.position += count;
        return contents;
    }
    reallocate(run, buffer, count);
    readInput(run, buffer.data(), count);
    return buffer.data();
}

void readInput(LinkRun& run, void* destination, uint32_t count) {
    StorageState& storage = run.storage;
    InputFile& file = *storage.currentInput;
    if (file.held) {
        // Held whole: no pages, no cache.
        if (uint64_t(file.position) + count > file.held->size) report(run, Msg::ReadProblem, {file.path, -1});
        std::memcpy(destination, file.held->bytes + file.position, count);
        file.position += count;
        return;
    }
    if (!file.bitmapMade) {
        uint32_t position = file.position;
        openInput(run, file);
        file.position = position;
    }
    // A read past the end of the file is a read failure: the record that
    // asks for it is cut short.
    if (uint64_t(file.position) + count > file.fileSize) report(run, Msg::ReadProblem, {file.path, -1});

    uint8_t* out = static_cast<uint8_t*>(destination);
    while (count > 0) {
        uint32_t pageNumber = file.position / kPageSize;
        uint32_t offset = file.position % kPageSize;
        uint32_t room = uint32_t(kPageSize) - offset;

        if (run.passNumber == 2 && pageNumber > 0 && file.pageSlots[pageNumber - 1])
            unlinkCachedPage(file, file.pageSlots[pageNumber - 1].get());  // the reader has moved past it

        PageBuffer* page = nullptr;
        if (storage.workingPage->pageNumber == pageNumber) {
            page = storage.workingPage.get();
        } else if (file.pageSlots[pageNumber]) {
            page = file.pageSlots[pageNumber].get();
        } else {
            if (!storage.inputOpen) {
                uint32_t position = file.position;
                openInput(run, file);
                file.position = position;
            }
            page = storage.workingPage.get();
            // Only the bytes up to the file's size can be delivered, so the
            // last page asks for no more (one read, no read of the end).
            uint64_t pageStart = uint64_t(pageNumber) * kPageSize;
            std::size_t wanted = std::size_t(std::min<uint64_t>(kPageSize, file.fileSize - pageStart));
            long got;
            if (file.memoryBytes) {
                std::memcpy(page->bytes(), file.memoryBytes->data() + pageStart, wanted);
                got = long(wanted);
            } else {
                got = storage.handleOffset == pageStart
                          ? storage.inputHandle.read(page->bytes(), wanted)
                          : storage.inputHandle.readAt(long(pageStart), page->bytes(), wanted);
            }
            if (got < 0) {
                storage.handleOffset = UINT64_MAX;
                report(run, Msg::ReadProblem, {file.path, -1});
            }
            storage.handleOffset = pageStart + uint64_t(got);
            // A file that shrank since its size was taken reads as zeros;
            // the bytes past `wanted` lie beyond the size and are never delivered.
            std::memset(page->bytes() + got, 0, wanted - std::size_t(got));
            page->pageNumber = pageNumber;
            if (run.passNumber == 1) {
                StorageBlock fresh = allocatePage(run, kPageBufferCharge);
                if (!fresh.empty()) {
                    std::unique_ptr<PageBuffer> filled = std::move(storage.workingPage);
                    storage.workingPage = std::make_unique<PageBuffer>();
                    storage.workingPage->memory = std::move(fresh);
                    pushCachedPage(file, std::move(filled));
                    page = file.pageSlots[pageNumber].get();
                }
            }
        }
        uint32_t take = std::min(count, room);
        std::memcpy(out, page->bytes() + offset, take);
        out += take;
        file.position += take;
        count -= take;
    }
}

}  // namespace linker

namespace linker {

// ---------------------------------------------------------------------------
// Pages made ready ahead of their use.

PageToucher::PageToucher(uint8_t* block, std::size_t size, std::size_t lead)
    : block_(block), size_(size), lead_(lead) {
    try {
        thread_ = std::thread([this] { work(); });
    } catch (const std::system_error&) {
        ready_ = size_;  // no thread: the user touches its pages itself
    }
}

PageToucher::~PageToucher() {
    stop_.store(true, std::memory_order_release);
    asked_.fetch_add(lead_, std::memory_order_release);
    asked_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void PageToucher::work() {
    for (std::size_t at = 0; at < size_; at += kPageSize) {
        for (std::size_t asked; at >= (asked = asked_.load(std::memory_order_acquire)) + lead_;) {
            if (stop_.load(std::memory_order_acquire)) return;
            asked_.wait(asked, std::memory_order_acquire);
        }
        if (stop_.load(std::memory_order_acquire)) return;
        block_[at] = 0;  // the user writes here only once touched_ has passed it
        touched_.store(std::min(at + kPageSize, size_), std::memory_order_release);
    }
}

void PageToucher::waitFor(std::size_t end) {
    // Let the thread run a lead ahead of `end` (asked for now and then,
    // not at every page, so that it is seldom woken).
    if (end + lead_ / 2 > published_ + lead_) {
        published_ = end;
        asked_.store(end, std::memory_order_release);
        asked_.notify_one();
    }
    for (;;) {
        ready_ = touched_.load(std::memory_order_acquire);
        if (ready_ >= end || ready_ >= size_) return;
        if (!thread_.joinable() || stop_.load(std::memory_order_relaxed)) {
            ready_ = size_;
            return;
        }
        std::this_thread::yield();
    }
}

}  // namespace linker

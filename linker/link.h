// The linker's shared records and run state, and the functions that cross
// files. Every linker source includes this header.
//
// Notes for the files of the link (who owns and fills what):
// - LinkRun owns everything of one run. Records live in the record stores
//   below (stable addresses) and are linked into their ordered lists by plain
//   pointers; the hash indexes beside the lists only speed up look-ups and
//   never decide an order. A LinkRun serves one run: construct a fresh one.
// - Storage: records and blocks are charged to run.storage's byte budget.
//   chargeStorage() charges a record that lives to the end of the run (use it
//   before adding to a deque store); allocateZeroed() returns a StorageBlock
//   that gives its bytes back when released or destroyed (record buffers,
//   data record contents, page bitmaps). Both give back cached pages and, in
//   pass two, flush the data records once before the fatal memory message.
// - readInput() treats a read past the end of the file as a read failure
//   (FATAL 3 with the path and -1), so a record cut short never delivers
//   stale bytes.
// - Texts shared between records (segment, class and group names) are kept
//   with keepText(), which returns a view that stays valid for the run.
// - report() prints and counts; a FATAL report removes the unfinished
//   outputs and throws dos::ProgramExit, which main catches. showUsage() and
//   the "stop" ends of the driver throw it too. In-process tests catch it.
// - Console output goes through consoleWrite() to run.console; tests point it
//   at a dos::CapturedConsole.
// - Filled by the definition file parser: the input, import, export and module
//   dependency lists, the option fields, the description and the header's
//   moduleType and moduleFlags.
// - Filled by pass one: InputFile tables, segments, groups, symbols. The
//   writer owns `output` (the map writer its own); the link pass keeps its
//   state to itself and fills the relocation list.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <list>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "dos/console.h"
#include "dos/dos.h"
#include "dos/memory.h"
#include "format/module_format.h"
#include "format/omf.h"

namespace linker {

struct LinkRun;

// ---------------------------------------------------------------------------
// Storage blocks.

struct StorageBudget {
    std::size_t limit = SIZE_MAX;  // bytes the heap may hand out; SIZE_MAX is unlimited
    std::size_t used = 0;          // bytes charged now
};

// A zero-filled block of bytes charged to the budget. Move-only; gives its
// bytes back when released or destroyed. The usable size never shrinks.
class StorageBlock {
public:
    StorageBlock() = default;
    ~StorageBlock() { release(); }
    StorageBlock(StorageBlock&& other) noexcept;
    StorageBlock& operator=(StorageBlock&& other) noexcept;
    StorageBlock(const StorageBlock&) = delete;
    StorageBlock& operator=(const StorageBlock&) = delete;

    uint8_t* data() { return bytes_.get(); }
    const uint8_t* data() const { return bytes_.get(); }
    std::size_t size() const { return size_; }
    bool empty() const { return bytes_ == nullptr; }
    void release();

private:
    friend bool tryHeap(StorageBudget&, std::size_t, StorageBlock&);
    friend bool tryHeapUnfilled(StorageBudget&, std::size_t, StorageBlock&);
    std::unique_ptr<uint8_t[]> bytes_;
    std::size_t size_ = 0;
    StorageBudget* budget_ = nullptr;
};

// What a record of the link tables costs against a budget: the sizes the
// records had when the budget's behaviour was settled. They are numbers, not
// sizeof, so that a budgeted link still fails, gives back pages and flushes
// exactly where it did whatever the records look like now (the pointer to a
// table entry, 8, and a kept name's view, 16, likewise).
inline constexpr std::size_t kInputFileCharge = 304;
inline constexpr std::size_t kImportNameCharge = 56;
inline constexpr std::size_t kExportNameCharge = 48;
inline constexpr std::size_t kModuleDependencyCharge = 40;
inline constexpr std::size_t kSymbolCharge = 88;
inline constexpr std::size_t kSegmentCharge = 96;
inline constexpr std::size_t kGroupCharge = 112;
inline constexpr std::size_t kTableEntryCharge = 8;
inline constexpr std::size_t kNameEntryCharge = 16;
inline constexpr std::size_t kRelocationItemCharge = 10;
inline constexpr std::size_t kImportFixupCharge = 10;

// Takes `size` bytes from the heap within the budget; false when they do not fit.
bool tryHeap(StorageBudget& budget, std::size_t size, StorageBlock& out);
// The same without zero-filling, for a block its caller fills at once.
bool tryHeapUnfilled(StorageBudget& budget, std::size_t size, StorageBlock& out);

// Makes the pages of a block ready ahead of their first use, on a thread of
// its own: the first write to a fresh page of memory is a page fault of a
// few microseconds, which the user of the block then does not wait for. The
// thread writes one byte of each page, in order, at most `lead` bytes past
// what the user has asked for (so the pages made ready stay few); the user
// asks (need) before it writes bytes the thread may not have passed, so the
// two never touch the same bytes at once. Without a thread, nothing is done.
class PageToucher {
public:
    PageToucher(uint8_t* block, std::size_t size, std::size_t lead);
    ~PageToucher();
    PageToucher(const PageToucher&) = delete;
    PageToucher& operator=(const PageToucher&) = delete;
    // The user is about to write the block's bytes before `end`.
    void need(std::size_t end) {
        if (end > ready_) waitFor(end);
    }

private:
    void waitFor(std::size_t end);
    void work();
    uint8_t* block_;
    std::size_t size_, lead_;
    std::size_t ready_ = 0;      // the user's: bytes known to be ready
    std::size_t published_ = 0;  // the user's: the last `asked_` it stored
    std::atomic<std::size_t> touched_{0};
    std::atomic<std::size_t> asked_{0};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// A store of records with stable addresses: records live in chunks that
// grow from 64 to 4096 records, so a large link makes few allocations (a
// deque allocates every 512 bytes) and an empty store allocates nothing.
// A store may instead start with one large chunk of a capacity its owner
// expects (reserveFirst), its pages made ready by a PageToucher while it
// fills, and chunks of 4096 after it. Records are constructed when added
// and destroyed with the store, and are also found by their place in the
// store (what the hash indexes keep).
template <class T>
class RecordStore {
public:
    RecordStore() = default;
    ~RecordStore() {
        std::allocator<T> allocator;
        for (Chunk& chunk : chunks_) {
            for (std::size_t i = 0; i < chunk.used; ++i) std::destroy_at(chunk.items + i);
            allocator.deallocate(chunk.items, chunk.capacity);
        }
    }
    RecordStore(const RecordStore&) = delete;
    RecordStore& operator=(const RecordStore&) = delete;

    template <class... Args>
    T& emplace_back(Args&&... args) {
        if (chunks_.empty() || chunks_.back().used == chunks_.back().capacity) addChunk();
        Chunk& chunk = chunks_.back();
        if (toucher_ && chunks_.size() == 1) toucher_->need((chunk.used + 1) * sizeof(T));
        T* record = std::construct_at(chunk.items + chunk.used, std::forward<Args>(args)...);
        ++chunk.used;
        ++size_;
        return *record;
    }
    T& push_back(const T& record) { return emplace_back(record); }
    // Copies `count` records to the end, a chunk at a time.
    void append(const T* records, std::size_t count) {
        while (count > 0) {
            if (chunks_.empty() || chunks_.back().used == chunks_.back().capacity) addChunk();
            Chunk& chunk = chunks_.back();
            std::size_t piece = std::min(count, chunk.capacity - chunk.used);
            std::uninitialized_copy_n(records, piece, chunk.items + chunk.used);
            chunk.used += piece;
            size_ += piece;
            records += piece;
            count -= piece;
        }
    }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    // Makes the first chunk (of an empty store) hold `capacity` records (a
    // large one in large pages where the host has them).
    void reserveFirst(std::size_t capacity) {
        if (!chunks_.empty() || capacity <= kLargestChunk) return;
        chunks_.push_back({std::allocator<T>().allocate(capacity), capacity, 0});
        std::size_t bytes = capacity * sizeof(T);
        if (bytes >= dos::kLargePageWorthy) dos::preferLargePages(chunks_[0].items, bytes);
        first_ = capacity;
    }
    // The first chunk's bytes, and the toucher that makes them ready (set
    // while it lives; the store only asks it).
    uint8_t* firstBytes() const { return chunks_.empty() ? nullptr : reinterpret_cast<uint8_t*>(chunks_[0].items); }
    std::size_t firstSize() const { return chunks_.empty() ? 0 : chunks_[0].capacity * sizeof(T); }
    void setToucher(PageToucher* toucher) { toucher_ = toucher; }
    // The record added as the `index`th (from 0). Chunk c holds 64 << c
    // records up to the seventh, 4096 from there on (after a reserved first
    // chunk, all hold 4096).
    T& operator[](std::size_t index) const {
        if (first_) {
            if (index < first_) return chunks_[0].items[index];
            index -= first_;
            return chunks_[1 + index / kLargestChunk].items[index % kLargestChunk];
        }
        constexpr std::size_t kGrowing = kFirstChunk * ((std::size_t(1) << (kLastShift + 1)) - 1);
        if (index >= kGrowing) {
            std::size_t rest = index - kGrowing;
            return chunks_[kLastShift + 1 + rest / kLargestChunk].items[rest % kLargestChunk];
        }
        std::size_t chunk = std::size_t(63 - __builtin_clzll(index / kFirstChunk + 1));
        return chunks_[chunk].items[index - kFirstChunk * ((std::size_t(1) << chunk) - 1)];
    }

private:
    static constexpr std::size_t kFirstChunk = 64;
    static constexpr std::size_t kLastShift = 6;  // chunks grow to 64 << 6 = 4096 records
    static constexpr std::size_t kLargestChunk = kFirstChunk << kLastShift;
    struct Chunk {
        T* items = nullptr;
        std::size_t capacity = 0;
        std::size_t used = 0;
    };
    void addChunk() {
        std::size_t capacity =
            first_ ? kLargestChunk : kFirstChunk << std::min<std::size_t>(chunks_.size(), kLastShift);
        chunks_.push_back({std::allocator<T>().allocate(capacity), capacity, 0});
    }
    std::vector<Chunk> chunks_;
    std::size_t size_ = 0;
    std::size_t first_ = 0;  // the capacity of a reserved first chunk
    PageToucher* toucher_ = nullptr;
};

// ---------------------------------------------------------------------------
// Link-table records.

enum ImageKind : uint8_t { Data = 0, Code = 1, Import = 2, Absolute = 3 };
enum SymbolState : uint8_t { Undefined = 0, Public = 1, Imported = 2 };

inline constexpr std::size_t kPageSize = 4096;
inline constexpr uint32_t kEmptyPage = 0xFFFFFFFF;      // page number of an empty buffer
inline constexpr std::size_t kPageBufferCharge = 4102;  // bytes a page buffer costs

// One 4096-byte page of an object file, in the working page or a file's cache.
struct PageBuffer {
    uint32_t pageNumber = kEmptyPage;
    PageBuffer* next = nullptr;  // cache list, newest first
    PageBuffer* previous = nullptr;
    StorageBlock memory;  // kPageBufferCharge bytes; the page is its first 4096
    uint8_t* bytes() { return memory.data(); }
};

struct Segment;
struct Group;
struct Symbol;
struct ImportName;

class ReadAhead;

// The whole bytes of one object file, read ahead by a read-ahead thread
// (readahead.cpp). A thread takes a Pending file by moving it to Reading,
// and ends with Ready or Failed (a release store); the pass takes a file no
// thread has started by moving it from Pending to Failed and reads it
// itself. The bytes and size are only read after an acquire load has seen
// Ready.
struct HeldInput {
    enum : uint8_t { Pending = 0, Ready = 1, Failed = 2, Reading = 3 };
    std::atomic<uint8_t> state{Pending};
    const uint8_t* bytes = nullptr;  // in the read-ahead's buffer for the file
    uint32_t size = 0;
    ReadAhead* owner = nullptr;
    std::size_t index = 0;  // the file's place in the input list
};

// One object file named by INPUT.
struct InputFile {
    std::string path;                               // upper-cased, ".OBJ" added when it had none
    std::string foundPath;                          // where it is opened (locateNamedFile), set at the first opening
    const std::string_view* memoryBytes = nullptr;  // its bytes, when the run holds its inputs in memory
    HeldInput* held = nullptr;  // its bytes read ahead for the current pass, until the pass is done with it
    std::string moduleName;     // from the module header record; empty when none
    uint32_t position = 0;      // offset of the next byte readInput delivers

    // Page cache (storage.cpp): the bitmap has one bit per page, set while
    // the page is in the cache list; pageSlots holds the cached buffers by
    // page number, cachedPages the same buffers newest first.
    StorageBlock pageBitmap;
    bool bitmapMade = false;
    uint32_t fileSize = 0;
    std::vector<std::unique_ptr<PageBuffer>> pageSlots;
    PageBuffer* cachedPages = nullptr;
    std::size_t cachedPageCount = 0;

    // Tables of the file's module (pass one), 1-based indexes at entry i-1.
    uint16_t segmentCount = 0, groupCount = 0, externalCount = 0;
    std::vector<std::string_view> nameTable;
    std::vector<Segment*> segmentTable;
    std::vector<Group*> groupTable;
    std::vector<Symbol*> externalTable;

    InputFile* next = nullptr;
    bool cpuComment = false;  // the module carried the "80386" comment record
};

// The kept contents of one data record (link pass), owned by its segment.
struct DataRecord {
    uint32_t offset = 0;     // from the start of its segment
    uint16_t length = 0;     // content bytes
    uint8_t recordKind = 0;  // 0 enumerated, 2 iterated
    bool open = false;       // newest data record of the pass: never written
    StorageBlock contents;   // `length` bytes (iterated: unexpanded blocks)
};

// One segment definition; the contributions to one public segment stay
// separate records, consecutive in layoutOrder.
struct Segment {
    uint8_t attributes = 0;  // alignment bits 7-5, combine bits 4-2, big, bit 0
    ImageKind kind = Data;   // Code when the class name is exactly "CODE"
    uint32_t start = 0;      // image offset, set by placeSegments
    uint32_t length = 0;
    std::string_view name;  // kept texts
    std::string_view className;
    std::list<DataRecord> dataRecords;  // arrival order; back() is the tail
    Segment* next = nullptr;            // layoutOrder
    Segment* previous = nullptr;
    InputFile* module = nullptr;  // the file that defined it
};

struct Group {
    Group* next = nullptr;                   // newest first
    std::vector<Segment*> segments;          // each at most once, in first-named order
    std::unordered_set<Segment*> memberSet;  // the same members, for the look-up
    std::string_view name;
    ImageKind kind = Data;  // set by checkGroups
    uint16_t segmentCount = 0;
};

// 48 bytes per symbol (a million of them in a large link). The name's
// text is kept in run.names; its pointer and length come first, so that a
// look-up comparing names reads one cache line of the record. A symbol is
// defined by a module (Public) or bound to an import (Imported), never both,
// so the two share a field.
struct alignas(16) Symbol {
    const char* nameText = nullptr;
    uint16_t nameLength = 0;  // names come from object records: at most 255 bytes
    SymbolState state = Undefined;
    ImageKind kind = Data;
    uint32_t value = 0;      // offset; an image offset after resolveSymbols
    Symbol* next = nullptr;  // symbol list, newest first
    Symbol* previous = nullptr;
    Segment* segment = nullptr;
    union {
        InputFile* module = nullptr;  // Public: the file that defined it
        ImportName* import;           // Imported: the name it is bound to
    };
    std::string_view name() const { return std::string_view(nameText, nameLength); }
    // Names the symbol with text that outlives it (kept in run.names).
    void setName(std::string_view kept) {
        nameText = kept.data();
        nameLength = uint16_t(kept.size());
    }
};
static_assert(sizeof(Symbol) == 48);

// A fix-up to an imported name that the loader completes, in 32 bits: image
// offsets fit 30 (the link pass ends a link whose image is larger).
struct ImportFixup {
    uint32_t locationOffset : 30;
    uint32_t segmentRelative : 1;  // 1 segment-relative, 0 self-relative
    uint32_t locationInCode : 1;
    ImageKind locationKind() const { return locationInCode ? Code : Data; }
};

struct ImportName {
    std::string name;                 // as written in IMPORT
    RecordStore<ImportFixup> fixups;  // in arrival order; the tables list them newest first
    uint32_t fixupCount = 0;
    ImportName* next = nullptr;  // newest first
};

struct ExportName {
    std::string name;
    Symbol* symbol = nullptr;    // recorded by the export table writer
    ExportName* next = nullptr;  // newest first
};

struct ModuleDependency {
    std::string name;
    ModuleDependency* next = nullptr;  // newest first
};

// A reference from one place of the module to another, adjusted by the
// loader, in 32 bits like an import fix-up. Target and location are each in
// the code or the data image.
struct RelocationItem {
    uint32_t locationOffset : 30;
    uint32_t targetInCode : 1;
    uint32_t locationInCode : 1;
    ImageKind targetKind() const { return targetInCode ? Code : Data; }
    ImageKind locationKind() const { return locationInCode ? Code : Data; }
};

// The code and data images of a run without a storage budget, made by the
// link pass: each data record is copied to its place as it arrives and its
// fix-ups are applied there, and the module writer writes the images in one
// piece. The records of one segment land in arrival order and records of
// different segments never overlap (a record past its segment ends the run),
// so the bytes are those that writing the kept records would give. A run
// with a budget keeps the records with their segments instead, so that its
// storage and its flushes stay as they are.
struct ImageBuffer {
    struct Free {
        void operator()(uint8_t* bytes) const { std::free(bytes); }
    };
    std::unique_ptr<uint8_t, Free> bytes;  // the code image, then the data image; zero-filled
    uint32_t codeLength = 0;
    uint64_t written = 0;  // the end of the bytes written so far
    bool active() const { return bytes != nullptr; }
    uint8_t* at(const Segment& segment, uint32_t offset) {
        return bytes.get() + (segment.kind == Code ? 0 : codeLength) + segment.start + offset;
    }
};

// ---------------------------------------------------------------------------
// Run state.

// An output file: the module, or the map while it is written. Its bytes go
// to a temporary file beside the final name, which takes that name by one
// rename once complete, so the final name never holds a partial file. The
// module writer's functions write it; the map writer has its own.
struct OutputFile {
    std::string path;           // the final name, as messages show it
    std::string temporaryPath;  // where the bytes are until placed
    dos::File file;
    bool exists = false;            // the temporary exists; a FATAL report removes it
    bool placed = false;            // renamed to `path`
    std::string* memory = nullptr;  // set by an in-process caller: the bytes are kept here, no file is made
    uint32_t fileEnd = 0;           // highest offset written so far
    uint32_t nextPosition = 0;      // where the next table or block starts
    std::vector<uint8_t> window;    // the write window (16384 bytes once used)
    bool windowActive = false;
    uint32_t windowStart = 0, windowLimit = 0, windowHigh = 0;
    bool windowDirty = false;
};

// Storage and the object file cache (storage.cpp).
struct StorageState {
    StorageBudget budget;
    std::unique_ptr<PageBuffer> workingPage;  // belongs to no file's list
    InputFile* currentInput = nullptr;
    dos::File inputHandle;  // the open file of currentInput, if any
    bool inputOpen = false;
    // Offset of inputHandle's host position when known (UINT64_MAX when
    // not), so consecutive pages are read without a seek between them.
    uint64_t handleOffset = UINT64_MAX;
    bool flushing = false;  // a flush of the data records is under way
    // Counters for tests and diagnostics.
    uint32_t fileOpens = 0;  // object file openings
    uint32_t pagesGivenBack = 0;
    uint32_t flushesByAllocator = 0;
};

// The hash of a name for NameIndex: FNV-1a over the bytes, with the high
// half folded into the low bits that pick the slot. Inline, since every
// symbol definition and reference hashes its name.
inline std::size_t nameHash(std::string_view name) {
    uint64_t hash = 0xcbf29ce484222325ULL;
    for (unsigned char c : name) {
        hash ^= c;
        hash *= 0x100000001b3ULL;
    }
    return std::size_t(hash ^ (hash >> 29));
}

// The key of an indexed record: its name.
template <class T>
std::string_view recordName(const T& record) {
    if constexpr (requires { record.name(); })
        return record.name();
    else
        return record.name;
}

// The standard allocator, but a block large enough is backed in large
// pages where the host has them (the symbol index's slots are read at
// random all over).
template <class T>
struct LargeBlockAllocator {
    using value_type = T;
    LargeBlockAllocator() = default;
    template <class U>
    LargeBlockAllocator(const LargeBlockAllocator<U>&) {}
    T* allocate(std::size_t count) {
        T* block = std::allocator<T>().allocate(count);
        if (count * sizeof(T) >= dos::kLargePageWorthy) dos::preferLargePages(block, count * sizeof(T));
        return block;
    }
    void deallocate(T* block, std::size_t count) { std::allocator<T>().deallocate(block, count); }
    bool operator==(const LargeBlockAllocator&) const = default;
};

// A flat hash index from a record's name to the record (open addressing,
// linear probing, at most half full) over the records of one store. A slot
// is 8 bytes: the low 32 bits of the name's hash, which pick the slot and
// are compared first, and the record's place in the store plus one (0: an
// empty slot). A look-up touches the slot array and, on a hash match, the
// one record; growing never reads a record. `T::name` is the key; a
// record's name must not change while indexed. Callers that look a name up
// and then add it pass the hash they already have (nameHash of the same
// name) to the second call.
template <class T>
struct NameIndex {
    struct Slot {
        uint32_t hash = 0;
        uint32_t place = 0;  // index in the store + 1; 0 when empty
    };
    explicit NameIndex(const RecordStore<T>& records) : store(&records) {}
    using Slots = std::vector<Slot, LargeBlockAllocator<Slot>>;
    const RecordStore<T>* store;
    Slots slots;
    std::size_t count = 0;

    T* find(std::string_view name) const { return find(name, nameHash(name)); }
    T* find(std::string_view name, std::size_t hash) const {
        if (slots.empty()) return nullptr;
        uint32_t tag = uint32_t(hash);
        for (std::size_t i = tag & (slots.size() - 1);; i = (i + 1) & (slots.size() - 1)) {
            const Slot& slot = slots[i];
            if (!slot.place) return nullptr;
            if (slot.hash == tag) {
                T& record = (*store)[slot.place - 1];
                if (recordName(record) == name) return &record;
            }
        }
    }
    // Loads ahead of a batch of look-ups, so that their cache misses
    // overlap: the first slot of `hash`, and, once the slots are in, the
    // record a slot holds (returned, so that its name can be loaded too).
    // They are plain loads that the compiler must keep: prefetch hints are
    // dropped on a TLB miss by some processors, and a large index misses
    // the TLB on nearly every slot. Nothing is read that a look-up would not
    // read.
    void prefetchSlot(std::size_t hash) const {
        if (slots.empty()) return;
        uint32_t place = slots[uint32_t(hash) & (slots.size() - 1)].place;
        asm volatile("" : : "r"(place));
    }
    const T* prefetchRecord(std::size_t hash) const {
        if (slots.empty()) return nullptr;
        const Slot& slot = slots[uint32_t(hash) & (slots.size() - 1)];
        if (slot.place && slot.hash == uint32_t(hash)) {
            const T* record = &(*store)[slot.place - 1];
            const char* name = recordName(*record).data();
            asm volatile("" : : "r"(name));
            return record;
        }
        return nullptr;
    }
    // Makes the store's record at `index` the record found for its name
    // (replacing an earlier one).
    void assign(std::size_t index) { assign(index, nameHash(recordName((*store)[index]))); }
    void assign(std::size_t index, std::size_t hash) {
        if ((count + 1) * 2 > slots.size()) grow();
        uint32_t tag = uint32_t(hash);
        std::string_view name(recordName((*store)[index]));
        for (std::size_t i = tag & (slots.size() - 1);; i = (i + 1) & (slots.size() - 1)) {
            Slot& slot = slots[i];
            if (!slot.place) {
                slot = {tag, uint32_t(index + 1)};
                ++count;
                return;
            }
            if (slot.hash == tag && recordName((*store)[slot.place - 1]) == name) {
                slot.place = uint32_t(index + 1);
                return;
            }
        }
    }
    // Gives the slots back (find then finds nothing until rebuild).
    void clear() {
        Slots().swap(slots);
        count = 0;
    }
    // Indexes every record of the store again, for a store whose names are
    // all different (the symbols). The slots are filled in the order of
    // their first slots (a radix sort of the records by it) rather than one
    // look-up after another: the table is a valid linear-probing table of
    // the same names, and each find gives the same record.
    void rebuild() {
        clear();
        std::size_t records = store->size();
        reserve(records);
        const std::size_t mask = slots.size() - 1;
        Slots order(records), sorted(records);
        for (std::size_t i = 0; i < records; ++i)
            order[i] = {uint32_t(nameHash(recordName((*store)[i]))), uint32_t(i + 1)};
        // Two passes of a least-significant-digit radix sort by first slot.
        constexpr unsigned kDigit = 11;
        for (unsigned shift = 0; shift < 2 * kDigit; shift += kDigit) {
            std::vector<std::size_t> start((std::size_t(1) << kDigit) + 1, 0);
            auto digit = [&](const Slot& slot) { return ((slot.hash & mask) >> shift) & ((1u << kDigit) - 1); };
            for (const Slot& slot : order) ++start[digit(slot) + 1];
            for (std::size_t d = 1; d < start.size(); ++d) start[d] += start[d - 1];
            for (const Slot& slot : order) sorted[start[digit(slot)]++] = slot;
            order.swap(sorted);
        }
        if (mask >> (2 * kDigit)) {  // a table of more than 2^22 slots: finish with a plain sort
            std::stable_sort(order.begin(), order.end(),
                             [&](const Slot& a, const Slot& b) { return (a.hash & mask) < (b.hash & mask); });
        }
        // Each record goes to its first slot or the first free one after
        // it; those that run past the end continue from slot 0.
        std::size_t next = 0;
        std::vector<Slot> wrapped;
        for (const Slot& slot : order) {
            std::size_t at = std::max<std::size_t>(slot.hash & mask, next);
            if (at > mask) {
                wrapped.push_back(slot);
                continue;
            }
            slots[at] = slot;
            next = at + 1;
        }
        std::size_t at = 0;
        for (const Slot& slot : wrapped) {
            while (slots[at].place) ++at;
            slots[at] = slot;
        }
        count = records;
    }
    // Makes room for `records` names without growing on the way.
    void reserve(std::size_t records) {
        std::size_t size = 64;
        while (size < 2 * records) size *= 2;
        if (size > slots.size()) rehash(size);
    }

private:
    void grow() { rehash(slots.empty() ? 64 : slots.size() * 2); }
    void rehash(std::size_t size) {
        Slots old = std::move(slots);
        slots.assign(size, Slot());
        for (const Slot& slot : old) {
            if (!slot.place) continue;
            std::size_t i = slot.hash & (slots.size() - 1);
            while (slots[i].place) i = (i + 1) & (slots.size() - 1);
            slots[i] = slot;
        }
    }
};

// Names kept for the whole run, packed into large blocks (a symbol's name,
// the texts of keepText): a view into them stays valid for the run.
class NameArena {
public:
    std::string_view keep(std::string_view text) {
        if (text.size() > room_) {
            std::size_t size = std::max(kBlockSize, text.size());
            blocks_.push_back(std::make_unique<char[]>(size));
            next_ = blocks_.back().get();
            room_ = size;
        }
        char* at = next_;
        if (!text.empty()) std::memcpy(at, text.data(), text.size());
        next_ += text.size();
        room_ -= text.size();
        return std::string_view(at, text.size());
    }

private:
    static constexpr std::size_t kBlockSize = 256 * 1024;
    std::vector<std::unique_ptr<char[]>> blocks_;
    char* next_ = nullptr;
    std::size_t room_ = 0;
};

// Segment look-up keys.
struct SegmentKey {
    std::string_view name, className;
    uint8_t combine = 0;
    bool operator==(const SegmentKey&) const = default;
};
struct SegmentKeyHash {
    std::size_t operator()(const SegmentKey& k) const noexcept {
        std::size_t h = std::hash<std::string_view>()(k.name);
        h ^= std::hash<std::string_view>()(k.className) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
        return h ^ (std::size_t(k.combine) * 0x100000001b3ULL);
    }
};

struct MemoryInput {
    std::string name;
    std::string_view bytes;
};

struct LinkRun {
    // Build and test settings (not part of the run state proper).
    char buildLetter = 'R';  // 'R' real-mode build, 'P' protected-mode build
    // Where console texts go and where waitForKey reads its key: the
    // process's own, or a captured console in tests.
    dos::Console* console = &dos::processConsole();
    // Input files held in memory instead of the host's (a name, matched
    // case-blind, and the bytes): the fuzz targets and in-process tests feed
    // the linker this way.
    std::vector<MemoryInput> memoryInputs;
    // Threads that read the object files ahead of pass one (readahead.cpp);
    // negative: chosen from the machine's cores. The output never depends
    // on it.
    int readAheadThreads = -1;

    // Counts and status.
    uint16_t errorCount = 0;
    uint16_t warningCount = 0;
    uint8_t exitStatus = 0;
    int passNumber = 0;  // 1 in pass one, 2 in the link pass

    // Paths and options from the definition file.
    std::string definitionPath;
    std::vector<std::string> searchDirectories;  // made at the first search (file_search.cpp)
    bool searchDirectoriesMade = false;
    std::string outputPath;
    std::string mapPath;
    bool mapWanted = false;
    bool fullMap = false;
    bool verbose = false;
    bool debugWanted = false;
    std::string startName, exitName, checkName;
    std::string customPath, messagePath, helpPath, sharedLibraryPath, xdcDataPath;
    std::string screenName, threadName;
    std::string copyright;
    bool copyrightSet = false;
    bool copyrightDefault = false;  // COPYRIGHT without a string: the notice is made at the end of the parse
    uint32_t versionMajor = 0, versionMinor = 0, versionRevision = 0;
    uint32_t versionYear = 0, versionMonth = 0, versionDay = 0;
    uint32_t stackSize = 8192;
    uint32_t codeStart = 0;

    // The module's fixed and extended headers, filled in over the run and
    // encoded into the header area by the module writer, and the
    // description (DESCRIPTION, at most 127 characters).
    format::ModuleHeader header;
    format::ExtendedHeader extended;
    std::string description;
    // The header area's bytes (fixed header, variable header, version and
    // copyright records, extended header), made at the end of pass one.
    std::vector<uint8_t> headerArea = std::vector<uint8_t>(format::kHeaderAreaSize, 0);
    uint32_t codeImageLength = 0, dataImageLength = 0;  // from placeSegments

    char progressCharacter = '\\';

    // Lists (heads and tails) of the link tables.
    InputFile* inputFiles = nullptr;
    InputFile* lastInputFile = nullptr;
    ImportName* importNames = nullptr;
    ExportName* exportNames = nullptr;
    ModuleDependency* moduleDependencies = nullptr;
    Segment* firstSegment = nullptr;  // layoutOrder
    Segment* lastSegment = nullptr;
    Group* groups = nullptr;
    Symbol* firstSymbol = nullptr;  // newest first
    Symbol* lastSymbol = nullptr;
    RecordStore<RelocationItem> relocationItems;  // in arrival order; the tables list them newest first
    uint32_t relocationCount = 0;
    ImageBuffer image;  // without a budget, from the link pass to the writing of the images

    // Record stores (stable addresses; ownership for the whole run).
    RecordStore<InputFile> inputFileStore;
    RecordStore<Segment> segmentStore;
    RecordStore<Group> groupStore;
    RecordStore<Symbol> symbolStore;
    RecordStore<ImportName> importStore;
    RecordStore<ExportName> exportStore;
    RecordStore<ModuleDependency> dependencyStore;
    NameArena names;  // symbol names and kept texts

    // Hash indexes beside the lists.
    NameIndex<Symbol> symbolsByName{symbolStore};
    std::unordered_map<SegmentKey, Segment*, SegmentKeyHash> lastSegmentByKey;  // public runs
    std::unordered_map<SegmentKey, Segment*, SegmentKeyHash> firstSegmentByKey;
    std::unordered_map<std::string_view, Segment*> lastSegmentByClass;
    std::unordered_map<std::string_view, Group*> groupsByName;
    NameIndex<ImportName> importsByName{importStore};  // the front-most of a name

    StorageState storage;
    OutputFile output;                // the module
    OutputFile* mapOutput = nullptr;  // the map while it is written

    LinkRun() = default;
    LinkRun(const LinkRun&) = delete;
    LinkRun& operator=(const LinkRun&) = delete;
};

// ---------------------------------------------------------------------------
// Driver (driver.cpp).

// Runs the whole link for one command argument; returns the exit status when
// the run reaches its end, and throws dos::ProgramExit when it ends early.
int runLinker(LinkRun& run, const std::string& argument);
// The argument as the build takes it: R the first argument, P the whole
// command tail (the arguments joined by blanks); at most 127 characters.
std::string commandArgument(char buildLetter, const std::vector<std::string>& arguments);
// Adds the extension when the path has none, or replaces it when `replace`
// is set; upper-cases the whole path.
void setDefaultExtension(std::string& path, const char* extension, bool replace);
// The output extension for a module type (".HLM" for unknown types).
const char* moduleTypeExtension(uint32_t moduleType);
// The date of the module: SOURCE_DATE_EPOCH's when set to a number of
// seconds, else today's.
void readTodayDate(LinkRun& run);
// The UTC calendar date of a count of seconds since 1970 written in decimal;
// false when the text is no such number.
bool dateFromEpoch(std::string_view seconds, uint32_t& year, uint32_t& month, uint32_t& day);
// "--help" and "--version" where the build takes its file name: they are
// requests, never a definition file name.
enum class InformationRequest { None, Help, Version };
InformationRequest informationRequest(char buildLetter, const std::vector<std::string>& arguments);
// Prints the usage summary or the version line for `request`.
void showInformation(LinkRun& run, InformationRequest request, const std::string& programName);
// The program: a run of the build `buildLetter` on the console, its memory
// budget from HLM_MEMORY_LIMIT (bytes; for testing the low-memory paths),
// --help and --version answered (the usage names the program by the last
// component of `programPath`), else runLinker, with the host running out of
// memory outside the budget ending the run as an exhausted budget does.
// The run state is left standing to the end of the process (freed by the
// next call): for main, which ends the process right after.
int runLinkerProgram(const std::vector<std::string>& arguments, const std::string& programPath, char buildLetter,
                     dos::Console& console);

// ---------------------------------------------------------------------------
// Messages and the reporter (messages.cpp).

// A report's severity is the number of its prefix text; Text marks the
// rows of the table that are not reported (banner, map file texts, ...).
enum Severity : int { Text = 0, Warning = 18, Error = 19, Fatal = 50 };
inline constexpr int kMessageCount = 116;

// The linker's messages by name; the value is the message's number.
enum class Msg : int {
    Banner = 0,
    CantOpenFile = 1,
    CantAllocate = 2,
    ReadProblem = 3,
    UnknownRecordType = 4,
    BadCombineType = 5,
    PublicMultiplyDefined = 6,
    BadAlignment = 7,
    UnresolvedExternal = 8,
    BadRecordLength = 9,
    RecordEndsInsideField = 10,
    IndexOutsideTable = 11,
    BadFrameMethod = 12,
    RelativeFixupOutOfRange = 13,
    RelativeFixupExceedsWidth = 14,
    BadRelativeFixupMode = 15,
    FixuppBeforeData = 16,
    FixupFieldPastRecord = 17,
    WarningPrefix = 18,
    ErrorPrefix = 19,
    Usage = 20,
    MapType = 21,
    MapDataSegmentTable = 22,
    MapGroups = 23,
    MapPublicsByAddress = 24,
    MapPublicsByName = 25,
    MapModule = 26,
    MapModuleSegments = 27,
    MapModuleGroups = 28,
    MapModuleExternals = 29,
    MapRelocationItems = 30,
    MapUndefined = 31,
    MapAbsoluteAlignment = 32,
    MapByte = 33,
    MapWord = 34,
    MapPara = 35,
    MapPage = 36,
    MapPrivate = 37,
    MapPublic = 38,
    MapStack = 39,
    MapCommon = 40,
    BadIteratedData = 41,
    HeaderAreaTooLarge = 42,
    WriteProblem = 43,
    Summary = 44,
    FileShorterThanContents = 45,
    DataRecordPastSegment = 46,
    ImageTooLarge = 47,
    FatalPrefix = 50,
    CantClose = 51,
    InvalidAbsoluteSegment = 52,
    NotA386Module = 53,
    SelfRelativeAcrossFrames = 54,
    InvalidTargetFrame = 55,
    BadFixupLocus = 56,
    NoOutputFile = 57,
    NoInputFiles = 58,
    UnexpectedInput = 59,
    StringTooLong = 60,
    MultipleOutputFiles = 61,
    MissingInput = 62,
    DescriptionTooLong = 64,
    ProcedureNameTooLong = 65,
    GroupMixesDataAndCode = 66,
    ModendStartAddress = 67,
    InvalidSelfRelativeTarget = 68,
    AbsoluteFixupFrameType = 69,
    MapData = 70,
    MapCode = 71,
    MapCodeSegmentTable = 72,
    MapImported = 73,
    MapAbsoluteKind = 74,
    MapDword = 75,
    Map4K = 76,
    MapImportItems = 77,
    MapNotReferenced = 78,
    MapRelativeFixup = 79,
    MapAbsoluteFixup = 80,
    NoExitProcedure = 81,
    NoStartProcedure = 82,
    StartNotInCode = 83,
    StartUnresolved = 84,
    ExitNotInCode = 85,
    ExitUnresolved = 86,
    NoDescription = 87,
    MapExportItems = 88,
    MapUnresolved = 89,
    MapRelocationCount = 90,
    ExportUnresolved = 91,
    MapExportCount = 92,
    MapImportCount = 93,
    ImportFixupNotDword = 94,
    MultipleCustomFiles = 95,
    CheckUnresolved = 96,
    CheckNotInCode = 97,
    MapDependencies = 98,
    MapDependencyCount = 99,
    MapTitle = 100,
    MapStartProcedure = 101,
    MapExitProcedure = 102,
    MapCheckProcedure = 103,
    MapNoCheckProcedure = 104,
    AbsoluteFixupInvalidTarget = 105,
    GroupWithoutSegments = 106,
    ScreenNameTooLong = 107,
    ThreadNameTooLong = 108,
    InvalidQuotedString = 109,
    SeekFailed = 111,
    InvalidMessageFile = 112,
    Linking = 114,
    InvalidSharedModule = 115,
};

// One row of the message table: the text and the severity and exit status
// of its report.
struct MessageRow {
    const char* text;
    Severity severity;
    uint8_t status;
};

// One argument of a message: a text or a number (passed to the format's
// conversion with the conversion's own type).
struct MessageArg {
    bool isText = false;
    std::string text;
    long long number = 0;
    MessageArg(const char* s) : isText(true), text(s ? s : "") {}
    MessageArg(const std::string& s) : isText(true), text(s) {}
    MessageArg(std::string_view s) : isText(true), text(s) {}
    MessageArg(int v) : number(v) {}
    MessageArg(unsigned v) : number(v) {}
    MessageArg(long v) : number(v) {}
    MessageArg(unsigned long v) : number(static_cast<long long>(v)) {}
    MessageArg(long long v) : number(v) {}
    MessageArg(unsigned long long v) : number(static_cast<long long>(v)) {}
    MessageArg(char c) : number(static_cast<unsigned char>(c)) {}
};
using MessageArgs = std::initializer_list<MessageArg>;

// The text of message `number` (empty for the slots that are never issued).
const char* messageText(int number);
inline const char* messageText(Msg message) { return messageText(int(message)); }
const MessageRow& messageRow(Msg message);
// A printf-style format filled with the arguments (%d %u %x %X %c %s with
// flags, width, precision and an ignored l); a number for %s or a text for a
// number conversion is printed as nothing / 0, never read wrongly.
std::string formatText(const char* format, MessageArgs args = {});
std::string formatMessage(int number, MessageArgs args = {});
inline std::string formatMessage(Msg message, MessageArgs args = {}) { return formatMessage(int(message), args); }
void consoleWrite(LinkRun& run, std::string_view text);
void consolePrint(LinkRun& run, const char* format, MessageArgs args = {});
// Prints "\r\n", the severity prefix, the message and "\r\n", counts it,
// and for FATAL removes the unfinished outputs and throws dos::ProgramExit{status}.
// The severity and status are the message's row in the table.
void report(LinkRun& run, Msg message, MessageArgs args = {});
// The same for a message used here with another severity or status than
// its row's (a file that cannot be opened, for example, ends the run with
// status 1, 9 or, for the map, is an ERROR with 14).
void report(LinkRun& run, Msg message, Severity severity, uint8_t status, MessageArgs args = {});
// A thread of the link pass that links a file ahead of the pass
// (linkpass.cpp) is speculative: a report it would make throws
// SpeculationFailed instead, before anything is printed or counted, and the
// pass links that file itself, in order, reporting what it finds.
struct SpeculationFailed {};
void setSpeculative(bool on);
// Removes what a FATAL end must not leave: the temporaries of the module
// and of the map (a module already in place stays).
void discardUnfinishedOutputs(LinkRun& run);
// Removes the module this run made, in place or not (a link that failed
// leaves no module), and the unfinished map.
void deleteOutputFile(LinkRun& run);
[[noreturn]] void showUsage(LinkRun& run);
void waitForKey(LinkRun& run);
// Opens a file for reading; on failure prints the explanation line (R build)
// and returns a closed File with `error` set.
dos::File openForReading(LinkRun& run, const std::string& path, int& error);
// The explanation line of a failed open (R build; the P build prints none).
void explainOpenFailure(LinkRun& run, int error);
// Deletes the file if it exists and creates it; a closed File on failure.
dos::File createFile(LinkRun& run, const std::string& path, int& error);

// ---------------------------------------------------------------------------
// Finding named files (file_search.cpp).

// The path to open for a file the definition file names: as written when it
// exists so, else the first match in the search directories (the definition
// file's directory, HLM_PATH, the kit's runtime directory), else as written.
std::string locateNamedFile(LinkRun& run, const std::string& path);
// Input files held in memory (LinkRun::memoryInputs), by name matched
// case-blind: when a run holds any, its definition, list and object files
// come only from there.
inline bool usesMemoryInputs(const LinkRun& run);
const std::string_view* findMemoryInput(const LinkRun& run, const std::string& path);
// What tells two names of one input file apart from two files: the host
// path it resolves to (the memory name for inputs held in memory).
std::string inputIdentity(const LinkRun& run, const std::string& path);

inline bool usesMemoryInputs(const LinkRun& run) { return !run.memoryInputs.empty(); }

// ---------------------------------------------------------------------------
// Definition file (deffile.cpp).

// Reads the definition file; false when a report ended the parse.
bool parseDefinitionFile(LinkRun& run, const std::string& path);
// The definition file's number syntax; `overflow`, when given, is set when
// the digits do not fit 32 bits (the value then wraps as the syntax says).
int32_t parseNumber(std::string_view word, bool* overflow = nullptr);
bool parseDecimal(std::string_view word, uint32_t lower, uint32_t upper, uint32_t& value);

// ---------------------------------------------------------------------------
// Link tables (tables.cpp).

InputFile* addInputFile(LinkRun& run, const std::string& path);
ImportName* addImportName(LinkRun& run, std::string_view name);
ExportName* addExportName(LinkRun& run, std::string_view name);
ModuleDependency* addModuleDependency(LinkRun& run, std::string_view name);
std::string_view keepText(LinkRun& run, std::string_view text);
Symbol* findSymbol(LinkRun& run, std::string_view name);
// Without a budget the symbol index is set aside while the link pass makes
// the images in memory (no name is looked up from the entry point defaults
// to the export table) and made again once they are written, so that the
// run's peak memory holds the one or the other.
void setSymbolIndexAside(LinkRun& run);
void restoreSymbolIndex(LinkRun& run);
Symbol* addSymbol(LinkRun& run, std::string_view name);
void definePublic(LinkRun& run, std::string_view name, Segment* segment, uint32_t offset, InputFile& file);
Symbol* referenceExternal(LinkRun& run, std::string_view name, InputFile& file);
Segment* addSegment(LinkRun& run, uint8_t attributes, uint32_t length, std::string_view name,
                    std::string_view className, ImageKind kind, InputFile& file);
Group* findOrAddGroup(LinkRun& run, std::string_view name);
void addGroupMember(LinkRun& run, Group& group, Segment& segment);
void defineEndSymbols(LinkRun& run);
void checkGroups(LinkRun& run);
void resolveSymbols(LinkRun& run);
ImportName* findImportName(LinkRun& run, std::string_view name);
// The alignment code (bits 7-5 of a segment's attributes) and its rank from
// weakest to strictest (byte, word, dword, paragraph, page, 4K page).
using format::omf::segmentAlignment;
using format::omf::segmentCombine;
int alignmentRank(uint8_t alignment);

// ---------------------------------------------------------------------------
// Storage and the object file cache (storage.cpp).

void startStorage(LinkRun& run);
void selectInput(LinkRun& run, InputFile& file);
void openInput(LinkRun& run, InputFile& file);
void closeInput(LinkRun& run);
// Copies `count` bytes from currentInput's position (a read past the end of
// the file is FATAL 3).
void readInput(LinkRun& run, void* destination, uint32_t count);
// The next `count` bytes of `file` as one record's contents: where they lie
// when the file is held whole (which touches nothing of the run's storage),
// else read into `buffer` (made large enough) from currentInput, which
// `file` then is. Valid until the next read.
const uint8_t* readRecordContents(LinkRun& run, InputFile& file, StorageBlock& buffer, uint32_t count);
// Never returns without a block: gives back cached pages, in pass two flushes
// the data records once, then reports FATAL 2.
StorageBlock allocateZeroed(LinkRun& run, std::size_t size);
// The same rules for a block its caller fills at once (not zero-filled).
StorageBlock allocateUnfilled(LinkRun& run, std::size_t size);
// Charges a record that lives to the end of the run, with the same rules.
// The common case (it fits the budget) is inline; the rest is in storage.cpp.
void chargeStorageSlowly(LinkRun& run, std::size_t size);
inline void chargeStorage(LinkRun& run, std::size_t size) {
    StorageBudget& budget = run.storage.budget;
    if (size <= budget.limit - budget.used) {
        budget.used += size;
        return;
    }
    chargeStorageSlowly(run, size);
}
// A block, or an empty one when none can be had by freeing pages of files
// before currentInput. Reports nothing. Its bytes are not zero-filled: the
// caller fills the page it becomes.
StorageBlock allocatePage(LinkRun& run, std::size_t size);
// Makes `block` at least `size` bytes, keeping its contents at the start.
void reallocate(LinkRun& run, StorageBlock& block, std::size_t size);

// ---------------------------------------------------------------------------
// Read-ahead of the object files (readahead.cpp).

// The number of read-ahead threads a run uses.
unsigned readAheadThreads(const LinkRun& run);

// How worker threads are handed files in input order, at most a window of
// files ahead of the pass that takes them (the read-ahead and the link
// pass's workers): a worker claims the next file once it lies within the
// window; the pass marks the files taken, in order; stop ends all claims.
class FileWindow {
public:
    void setSize(std::size_t files, std::size_t window) {
        files_ = files;
        window_ = window;
    }
    std::size_t window() const { return window_; }
    // The next file for a worker, waiting until it lies within the window;
    // false when none is left or the work stops.
    bool claim(std::size_t& index);
    // The pass has taken the file at `index`.
    void taken(std::size_t index);
    // Ends every claim, waking the workers that wait for the window.
    void stop();

private:
    std::size_t files_ = 0, window_ = 0;
    std::atomic<std::size_t> next_{0};   // the next file a worker claims
    std::atomic<std::size_t> taken_{0};  // files the pass has taken
    std::atomic<bool> stop_{false};
};

// The processor's hint inside a spin loop.
inline void cpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// Waits while `state` holds `busy`: a short spin first (the work waited for
// is mostly done within microseconds, and a sleep and wake-up cost tens of
// microseconds on a virtual machine), then a sleep. Returns the new value.
template <class T>
T waitWhile(const std::atomic<T>& state, T busy) {
    constexpr int kSpinsBeforeSleep = 4000;
    for (int spin = 0; spin < kSpinsBeforeSleep && state.load(std::memory_order_acquire) == busy; ++spin) cpuRelax();
    T value;
    while ((value = state.load(std::memory_order_acquire)) == busy) state.wait(busy);
    return value;
}
// Reads the input files ahead of one pass, from its construction (when the
// budget is unlimited and the inputs are the host's files) to its
// destruction, which waits for the threads; a pass's local.
class ReadAhead {
public:
    explicit ReadAhead(LinkRun& run);
    ~ReadAhead();
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;
    // The pass has taken the file at `index` (takeHeldInput).
    void taken(std::size_t index);
    // The pass is done with the file at `index` (releaseHeldInput).
    void released(std::size_t index);

private:
    static constexpr int kFilesAheadPerThread = 256;
    // A buffer larger than this is given back once its file is done with.
    static constexpr std::size_t kKeptBufferSize = std::size_t(1) << 20;
    void work();
    // One buffer per place in the window, reused for file after file.
    struct Buffer {
        std::unique_ptr<uint8_t[]> bytes;
        std::size_t capacity = 0;
    };
    void readFile(std::size_t index);
    // Per file in input order: the file, its held bytes and the path read.
    std::vector<InputFile*> files_;
    std::unique_ptr<HeldInput[]> held_;
    std::vector<std::string> paths_;
    // window + 1 buffers: file i reads into buffers_[i % (window + 1)].
    // A thread reads file i only once the pass has taken file i - window,
    // so the pass is done with file i - window - 1, the buffer's last user.
    FileWindow window_;
    std::vector<Buffer> buffers_;
    std::vector<std::thread> workers_;
};
// Waits for the file's read-ahead; true when its bytes are held. A file
// whose read-ahead failed is left to the ordinary opening for the pass.
bool takeHeldInput(InputFile& file);
// Gives back the held bytes of a file the pass is done with.
void releaseHeldInput(InputFile& file);

// ---------------------------------------------------------------------------
// Pass one (objread.cpp).

bool readObjectModules(LinkRun& run);
void readModuleName(LinkRun& run, InputFile& file, const uint8_t* contents, uint32_t length);

// ---------------------------------------------------------------------------
// Link pass (linkpass.cpp).

void placeSegments(LinkRun& run);
void runLinkPass(LinkRun& run);
void addRelocationItem(LinkRun& run, ImageKind targetKind, ImageKind locationKind, uint32_t locationOffset);
void addImportFixup(LinkRun& run, ImportName& import, bool segmentRelative, ImageKind locationKind,
                    uint32_t locationOffset);

// ---------------------------------------------------------------------------
// Module writer (module_writer.cpp).

// Deletes an earlier file of the module's name and creates the temporary
// the module is written to; FATAL 1 (status 9) when either fails.
void createOutputFile(LinkRun& run);
// The same for any output: 0, or the error of the failed delete or create;
// with `keepEarlier` the earlier file is left for the final rename to replace.
int openOutput(OutputFile& out, const std::string& path, bool keepEarlier);
// Positioned writes without and through the write window; a failed write
// is FATAL 43 (status 10) naming the output.
void writeOutput(LinkRun& run, OutputFile& out, uint32_t offset, const void* bytes, uint32_t count);
void bufferedOutput(LinkRun& run, OutputFile& out, uint32_t offset, const void* bytes, uint32_t count);
void flushOutputWindow(LinkRun& run, OutputFile& out);
// Flushes and closes an output and, with `place`, renames it to its final
// name. A failed close is FATAL 51 and a failed rename FATAL 43 (status 10):
// data that may be lost is never kept.
void finishOutput(LinkRun& run, OutputFile& out, bool place);
// Closes an output and removes its temporary (nothing once it is placed).
void discardOutput(OutputFile& out);
// The module's output through the functions above.
void writeAt(LinkRun& run, uint32_t offset, const void* bytes, uint32_t count);
void bufferedWrite(LinkRun& run, uint32_t offset, const void* bytes, uint32_t count);
void flushWindow(LinkRun& run);
// Finishes the module; it takes its name only when no error has been
// reported (a link with errors deletes it at its end).
void closeOutputFile(LinkRun& run);
void buildHeaderArea(LinkRun& run);
void flushDataRecords(LinkRun& run);
void writeRelocationTable(LinkRun& run);
void writeImportTable(LinkRun& run);
void writeExportTable(LinkRun& run);
void writeAutoLoadTable(LinkRun& run);
void writeDebugRecords(LinkRun& run);
void completeHeader(LinkRun& run);
void closeOutputFile(LinkRun& run);

// ---------------------------------------------------------------------------
// Auxiliary blocks (auxblocks.cpp).

void copyCustomData(LinkRun& run);
void copyMessageFile(LinkRun& run);
void copyHelpFile(LinkRun& run);
void copySharedModule(LinkRun& run);
void copyXdcData(LinkRun& run);
void copyFileRange(LinkRun& run, dos::File& input, uint32_t start, uint32_t length, uint32_t outputOffset,
                   uint8_t* buffer, uint32_t bufferSize, const std::string& fileName);

// ---------------------------------------------------------------------------
// Map file (mapfile.cpp).

void writeMapFile(LinkRun& run);

}  // namespace linker

// Storage and the object file cache in-process: page bitmaps, reads across
// pages, pass-one caching and pass-two reading from the cache, page give-back
// under a small byte budget, the one flush of pass two, and the fatal ends.
#include <gtest/gtest.h>

#include "run_helpers.h"

using namespace linker;
using run_helpers::exitStatusOf;
using run_helpers::ScratchDirectory;

namespace {

std::string pattern(std::size_t size, int seed) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = char((i * 7 + std::size_t(seed) * 13 + i / 4096) & 0xFF);
    return bytes;
}

struct PageCache : ::testing::Test {
    ScratchDirectory dir;
    dos::CapturedConsole captured;
    LinkRun run;
    void SetUp() override {
        run.console = &captured.console;
        startStorage(run);
    }
    InputFile* file(const std::string& name, const std::string& bytes) {
        dir.write(name, bytes);
        return addInputFile(run, name);
    }
    std::string readAll(InputFile&, uint32_t size, uint32_t chunk) {
        std::string out(size, '\0');
        for (uint32_t at = 0; at < size; at += chunk) readInput(run, out.data() + at, std::min(chunk, size - at));
        return out;
    }
};

}  // namespace

TEST_F(PageCache, BitmapHasOneBitPerPage) {
    struct Case {
        std::size_t size, bitmapBytes, pages;
    };
    for (const Case& c :
         {Case{0, 0, 0}, Case{1, 1, 1}, Case{4096, 1, 1}, Case{8 * 4096, 1, 8}, Case{8 * 4096 + 1, 2, 9}}) {
        InputFile* f = file("F" + std::to_string(c.size) + ".OBJ", std::string(c.size, 'x'));
        openInput(run, *f);
        EXPECT_EQ(f->pageBitmap.size(), c.bitmapBytes) << c.size;
        EXPECT_EQ(f->pageSlots.size(), c.pages) << c.size;
    }
}

TEST_F(PageCache, PassOneCachesAndPassTwoReadsWithoutReopening) {
    const std::string bytes = pattern(3 * 4096 + 100, 1);
    InputFile* f = file("A.OBJ", bytes);
    run.passNumber = 1;
    openInput(run, *f);
    // A record across the first page boundary comes in two pieces.
    f->position = 4090;
    char piece[12];
    readInput(run, piece, sizeof piece);
    EXPECT_EQ(std::string(piece, sizeof piece), bytes.substr(4090, 12));
    f->position = 0;
    EXPECT_EQ(readAll(*f, uint32_t(bytes.size()), 1000), bytes);
    EXPECT_EQ(f->cachedPageCount, 4u);
    EXPECT_EQ(f->pageBitmap.data()[0], 0x0F);
    closeInput(run);

    run.passNumber = 2;
    selectInput(run, *f);
    EXPECT_EQ(readAll(*f, uint32_t(bytes.size()), 333), bytes);
    EXPECT_EQ(run.storage.fileOpens, 1u);
    // Every page behind the reader is dropped; the last one stays.
    EXPECT_EQ(f->cachedPageCount, 1u);
    EXPECT_EQ(f->pageBitmap.data()[0], 0x08);
}

TEST_F(PageCache, SmallBudgetGivesBackEarlierPagesAndPassTwoRereads) {
    const std::string one = pattern(4 * 4096, 2), two = pattern(4 * 4096, 3);
    InputFile* a = file("A.OBJ", one);
    InputFile* b = file("B.OBJ", two);
    // Room for the working page and a few more buffers only.
    run.storage.budget.limit = run.storage.budget.used + 5 * kPageBufferCharge + 64;
    run.passNumber = 1;
    openInput(run, *a);
    EXPECT_EQ(readAll(*a, uint32_t(one.size()), 4096), one);
    openInput(run, *b);
    EXPECT_EQ(readAll(*b, uint32_t(two.size()), 4096), two);
    closeInput(run);
    EXPECT_GT(run.storage.pagesGivenBack, 0u);
    // The earliest file gave up its newest pages first; pass one never took
    // pages from the file it was reading.
    EXPECT_LT(a->cachedPageCount, 4u);
    if (a->cachedPageCount) {
        EXPECT_NE(a->pageSlots[0], nullptr);
    }
    EXPECT_LE(run.storage.budget.used, run.storage.budget.limit);

    run.passNumber = 2;
    uint32_t opens = run.storage.fileOpens;
    selectInput(run, *a);
    EXPECT_EQ(readAll(*a, uint32_t(one.size()), 777), one);
    selectInput(run, *b);
    EXPECT_EQ(readAll(*b, uint32_t(two.size()), 777), two);
    EXPECT_GT(run.storage.fileOpens, opens);  // missing pages were read again
}

TEST_F(PageCache, AllocatorGivesBackPagesThenFlushesOnceThenFails) {
    InputFile* a = file("A.OBJ", pattern(2 * 4096, 4));
    run.passNumber = 1;
    openInput(run, *a);
    readAll(*a, 2 * 4096, 4096);
    closeInput(run);
    ASSERT_EQ(a->cachedPageCount, 2u);
    run.storage.budget.limit = run.storage.budget.used + 100;
    StorageBlock block = allocateZeroed(run, 4000);  // needs one page given back
    EXPECT_EQ(block.size(), 4000u);
    EXPECT_EQ(a->cachedPageCount, 1u);
    EXPECT_EQ(a->pageSlots[1], nullptr);  // the newest page went first
    for (std::size_t i = 0; i < 4000; ++i) ASSERT_EQ(block.data()[i], 0);

    run.passNumber = 2;
    run.storage.currentInput = nullptr;
    EXPECT_EQ(exitStatusOf([&] { allocateZeroed(run, 1 << 20); }), 2);
    EXPECT_EQ(a->cachedPageCount, 0u);
    EXPECT_EQ(run.storage.flushesByAllocator, 1u);
    EXPECT_EQ(captured.out(), "\r\nFATAL: Unable to allocate 1048576 bytes of memory.\r\n");
}

// In the link pass, a later file's cached pages are taken only after the
// flush of the data records has been tried, in every allocation: none
// remembers where an earlier one found its victim.
TEST_F(PageCache, EachPassTwoAllocationTriesTheFlushBeforeALaterFilesPages) {
    InputFile* a = file("A.OBJ", pattern(4096, 5));
    InputFile* b = file("B.OBJ", pattern(4096, 6));
    InputFile* c = file("C.OBJ", pattern(3 * 4096, 7));
    run.passNumber = 1;
    openInput(run, *c);
    readAll(*c, 3 * 4096, 4096);
    closeInput(run);
    ASSERT_EQ(c->cachedPageCount, 3u);

    run.passNumber = 2;
    selectInput(run, *b);  // current, nothing cached; A before it holds nothing either
    run.storage.budget.limit = run.storage.budget.used + 100;
    StorageBlock first = allocateZeroed(run, 4000);
    EXPECT_EQ(run.storage.flushesByAllocator, 1u);
    EXPECT_EQ(c->cachedPageCount, 2u);
    StorageBlock second = allocateZeroed(run, 4000);
    EXPECT_EQ(run.storage.flushesByAllocator, 2u);
    EXPECT_EQ(c->cachedPageCount, 1u);
    EXPECT_EQ(a->cachedPageCount + b->cachedPageCount, 0u);
}

TEST_F(PageCache, ReleasedBlocksGiveTheirBytesBack) {
    std::size_t before = run.storage.budget.used;
    {
        StorageBlock block = allocateZeroed(run, 100);
        block.data()[0] = 7;
        reallocate(run, block, 50);  // never shrinks
        EXPECT_EQ(block.size(), 100u);
        reallocate(run, block, 300);
        EXPECT_EQ(block.size(), 300u);
        EXPECT_EQ(block.data()[0], 7);
        EXPECT_EQ(block.data()[299], 0);
        EXPECT_EQ(run.storage.budget.used, before + 300);
    }
    EXPECT_EQ(run.storage.budget.used, before);
}

TEST_F(PageCache, MissingObjectFileAndReadsPastTheEnd) {
    InputFile* missing = addInputFile(run, "MISSING.OBJ");
    EXPECT_EQ(exitStatusOf([&] { openInput(run, *missing); }), 9);
    EXPECT_EQ(captured.out(), "File not found\n\r\nFATAL: Can't open file MISSING.OBJ (error = -1).\r\n");
    captured.outText.str("");
    InputFile* shortFile = file("SHORT.OBJ", "abc");
    openInput(run, *shortFile);
    char buffer[4];
    EXPECT_EQ(exitStatusOf([&] { readInput(run, buffer, 4); }), 3);
    EXPECT_EQ(captured.out(), "\r\nFATAL: Problem reading file SHORT.OBJ (error = -1).\r\n");
}

// The cache of directory listings behind case-blind resolution: a listing is
// used again only while the directory is unchanged, so entries created,
// renamed or removed by the layer or by others are seen at once, including
// when the directory's times were settled (listing kept) before the change.
#include <chrono>
#include <thread>

#include "dos/dos.h"
#include "fixture.h"

namespace {

using ListingCache = DosTest;

// Waits until the directory's times are old enough for its listing to be kept.
void settle() { std::this_thread::sleep_for(std::chrono::milliseconds(250)); }

std::string resolved(const std::string& dosPath) {
    std::string host;
    EXPECT_EQ(dos::resolvePath(dosPath, host), dos::NoError);
    return host;
}

TEST_F(ListingCache, ChangesByOthersAfterAKeptListingAreSeen) {
    writeHost(drive + "/b.txt", "lower");
    settle();
    EXPECT_EQ(resolved("C:\\B.TXT"), drive + "/b.txt");  // listed and kept
    EXPECT_EQ(resolved("C:\\B.TXT"), drive + "/b.txt");  // from the kept listing
    writeHost(drive + "/B.txt", "mixed");                // sorts before b.txt
    EXPECT_EQ(resolved("C:\\B.TXT"), drive + "/B.txt");
    settle();
    EXPECT_EQ(resolved("C:\\B.TXT"), drive + "/B.txt");
    fs::rename(drive + "/B.txt", drive + "/c.txt");
    EXPECT_EQ(resolved("C:\\B.TXT"), drive + "/b.txt");
    EXPECT_EQ(resolved("C:\\C.TXT"), drive + "/c.txt");
    settle();
    EXPECT_EQ(resolved("C:\\B.TXT"), drive + "/b.txt");
    fs::remove(drive + "/b.txt");
    EXPECT_EQ(resolved("C:\\B.TXT"), drive + "/B.TXT");  // no match: the name as given
}

TEST_F(ListingCache, ChangesThroughTheLayerAreSeen) {
    writeHost(drive + "/old.txt", "x");
    settle();
    EXPECT_EQ(resolved("C:\\OLD.TXT"), drive + "/old.txt");
    ASSERT_EQ(dos::renameFile("C:\\OLD.TXT", "C:\\New.Txt"), dos::NoError);
    EXPECT_EQ(resolved("C:\\NEW.TXT"), drive + "/New.Txt");
    EXPECT_EQ(resolved("C:\\OLD.TXT"), drive + "/OLD.TXT");
    settle();
    EXPECT_EQ(resolved("C:\\NEW.TXT"), drive + "/New.Txt");
    ASSERT_EQ(dos::deleteFile("C:\\NEW.TXT"), dos::NoError);
    EXPECT_EQ(resolved("C:\\NEW.TXT"), drive + "/NEW.TXT");
    settle();
    EXPECT_EQ(resolved("C:\\SUB"), drive + "/SUB");
    ASSERT_EQ(dos::makeDirectory("C:\\sub"), dos::NoError);
    EXPECT_EQ(resolved("C:\\SUB\\X"), drive + "/sub/X");
}

TEST_F(ListingCache, ADirectoryTimeSetBackStillShowsTheChange) {
    writeHost(drive + "/b.txt", "lower");
    settle();
    auto stamp = fs::last_write_time(drive);
    EXPECT_EQ(resolved("C:\\B.TXT"), drive + "/b.txt");
    writeHost(drive + "/B.txt", "mixed");
    fs::last_write_time(drive, stamp);  // same modification time, newer change time
    EXPECT_EQ(resolved("C:\\B.TXT"), drive + "/B.txt");
}

TEST_F(ListingCache, AReplacedDirectoryIsListedAnew) {
    fs::create_directory(drive + "/d");
    writeHost(drive + "/d/one.txt", "1");
    settle();
    EXPECT_EQ(resolved("C:\\D\\ONE.TXT"), drive + "/d/one.txt");
    fs::remove_all(drive + "/d");
    fs::create_directory(drive + "/d");
    writeHost(drive + "/d/One.txt", "1");
    EXPECT_EQ(resolved("C:\\D\\ONE.TXT"), drive + "/d/One.txt");
}

TEST_F(ListingCache, QuickChangesWithoutPausesAreSeen) {
    // Changes within one tick of the host's file clock: never served stale.
    for (int i = 0; i < 200; ++i) {
        std::string name = i % 2 ? "/a.txt" : "/A.txt";
        writeHost(drive + name, "x");
        ASSERT_EQ(resolved("C:\\a.TXT"), drive + name) << i;
        fs::remove(drive + name);
        ASSERT_EQ(resolved("C:\\a.TXT"), drive + "/a.TXT") << i;
    }
}

}  // namespace

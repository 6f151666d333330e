// The cache of directory listings behind case-blind resolution: a listing is
// used again only while the directory is unchanged, so entries created,
// renamed or removed by the layer or by others are seen at once, including
// when the directory's times were settled (listing kept) before the change.
#include <sys/stat.h>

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

// A large directory just changed (no listing kept) is matched spelling by
// spelling instead of read through; the matches must be the ones a reading
// finds: every spelling present, the first in sorted order chosen, other
// names left alone, and all of them replaced by a rename over the name.
TEST_F(ListingCache, ALargeChangedDirectoryFindsEverySpelling) {
    for (int i = 0; i < 1500; ++i) writeHost(drive + "/filler" + std::to_string(i) + ".obj", "");
    struct stat directory;
    ASSERT_EQ(::stat(drive.c_str(), &directory), 0);
    ASSERT_GT(directory.st_size, 128 * 64);  // large enough to look names up one by one
    for (const char* spelling : {"twin.txt", "TWIN.txt", "Twin.TXT"}) writeHost(drive + "/" + spelling, spelling);
    writeHost(drive + "/twin.txt2", "other");
    EXPECT_EQ(resolved("C:\\TWIN.TXT"), drive + "/TWIN.txt");
    EXPECT_EQ(resolved("C:\\FILLER7.OBJ"), drive + "/filler7.obj");
    EXPECT_EQ(resolved("C:\\NONE1.TXT"), drive + "/NONE1.TXT");
    int error = 0;
    std::string temp;
    dos::File file = dos::createTemporaryFor("C:\\TWIN.TXT", temp, error);
    ASSERT_EQ(error, dos::NoError);
    ASSERT_EQ(file.write("new", 3), 3);
    ASSERT_EQ(file.close(), dos::NoError);
    ASSERT_EQ(dos::replaceWithTemporary(temp, "C:\\TWIN.TXT"), dos::NoError);
    EXPECT_EQ(readHost(drive + "/TWIN.TXT"), "new");
    for (const char* gone : {"twin.txt", "TWIN.txt", "Twin.TXT"}) EXPECT_FALSE(fs::exists(drive + "/" + gone)) << gone;
    EXPECT_TRUE(fs::exists(drive + "/twin.txt2"));
}

}  // namespace

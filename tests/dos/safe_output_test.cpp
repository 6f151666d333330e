// Safe outputs: a temporary created exclusively beside the target, put in
// place by a rename over the earlier file (any spelling), read-only and
// directory targets refused with both files kept; and writes that hit a file
// size limit failing as a full disk instead of killing the program.
#include <sys/resource.h>

#include <csignal>

#include "dos/dos.h"
#include "fixture.h"

namespace {

using SafeOutput = DosTest;

// Writes `bytes` to a new temporary for `finalDosPath` and closes it.
std::string finishedTemporary(const std::string& finalDosPath, const std::string& bytes) {
    int error = -1;
    std::string temp;
    dos::File file = dos::createTemporaryFor(finalDosPath, temp, error);
    EXPECT_EQ(error, dos::NoError);
    EXPECT_EQ(file.write(bytes.data(), bytes.size()), long(bytes.size()));
    EXPECT_EQ(file.close(), dos::NoError);
    return temp;
}

TEST_F(SafeOutput, TemporaryIsANewDosNameInTheTargetsDirectory) {
    fs::create_directory(drive + "/Out");
    writeHost(drive + "/Out/mod.hlm", "earlier");
    fs::current_path(drive + "/Out");
    struct Case {
        std::string finalPath;
        std::string prefix;  // expected start of the temporary's DOS path
    };
    const Case cases[] = {
        {"C:\\OUT\\MOD.HLM", "C:\\OUT\\HL"},
        {"c:/out/new.hlm", "c:/out/HL"},
        {"MOD.HLM", "HL"},
        {"C:MOD.HLM", "C:HL"},  // relative to the drive: the current directory lies inside it
    };
    std::vector<std::string> seen;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.finalPath);
        int error = -1;
        std::string temp;
        dos::File file = dos::createTemporaryFor(c.finalPath, temp, error);
        ASSERT_EQ(error, dos::NoError);
        ASSERT_TRUE(file.isOpen());
        ASSERT_EQ(temp.rfind(c.prefix, 0), 0u) << temp;
        std::string name = temp.substr(c.prefix.size() - 2);
        ASSERT_EQ(name.size(), 12u);  // HLxxxxxx.TMP: a valid 8.3 name
        EXPECT_EQ(name.substr(8), ".TMP");
        EXPECT_EQ(name.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789."), std::string::npos);
        EXPECT_EQ(file.size(), 0);
        EXPECT_TRUE(fs::is_regular_file(drive + "/Out/" + name));
        for (const std::string& earlier : seen) EXPECT_NE(earlier, name);
        seen.push_back(name);
    }
    EXPECT_EQ(readHost(drive + "/Out/mod.hlm"), "earlier");

    int error = -1;
    std::string temp = "unchanged";
    EXPECT_FALSE(dos::createTemporaryFor("C:\\NODIR\\X.HLM", temp, error).isOpen());
    EXPECT_EQ(error, dos::NoSuchFile);
    EXPECT_EQ(temp, "");
    EXPECT_FALSE(dos::createTemporaryFor("C:\\", temp, error).isOpen());
    EXPECT_EQ(error, dos::AccessDenied);
    EXPECT_FALSE(dos::createTemporaryFor("Q:\\X.HLM", temp, error).isOpen());
    EXPECT_EQ(error, dos::InvalidDrive);
}

TEST_F(SafeOutput, ReplaceRenamesOverTheEarlierFileUnderTheProgramsSpelling) {
    struct Case {
        const char* label;
        std::vector<std::string> before;  // host names holding "old" before the run
        std::string listing;              // host entries after
    };
    const Case cases[] = {
        {"no earlier file", {}, "MOD.HLM|keep.txt"},
        {"same spelling", {"MOD.HLM"}, "MOD.HLM|keep.txt"},
        {"other spelling", {"mod.hlm"}, "MOD.HLM|keep.txt"},
        {"both spellings and a third", {"MOD.HLM", "Mod.Hlm", "mod.hlm"}, "MOD.HLM|keep.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        for (const auto& entry : fs::directory_iterator(drive)) fs::remove(entry.path());
        writeHost(drive + "/keep.txt", "keep");
        for (const std::string& name : c.before) writeHost(drive + "/" + name, "old");
        std::string temp = finishedTemporary("C:\\MOD.HLM", "new module");
        EXPECT_EQ(dos::replaceWithTemporary(temp, "C:\\MOD.HLM"), dos::NoError);
        EXPECT_EQ(hostListing(drive), c.listing);
        EXPECT_EQ(readHost(drive + "/MOD.HLM"), "new module");
        EXPECT_EQ(readHost(drive + "/keep.txt"), "keep");
    }
}

TEST_F(SafeOutput, ReplaceRefusesAReadOnlyOrDirectoryTargetAndKeepsBothFiles) {
    writeHost(drive + "/Locked.hlm", "original");
    makeReadOnly(drive + "/Locked.hlm");
    writeHost(drive + "/twin.hlm", "twin");
    writeHost(drive + "/TWIN.HLM", "other twin");
    makeReadOnly(drive + "/TWIN.HLM");
    fs::create_directory(drive + "/Out.hlm");
    for (const char* target : {"C:\\LOCKED.HLM", "C:\\twin.hlm", "C:\\OUT.HLM"}) {
        SCOPED_TRACE(target);
        std::string temp = finishedTemporary(target, "new");
        std::string tempName = temp.substr(3);
        EXPECT_EQ(dos::replaceWithTemporary(temp, target), dos::AccessDenied);
        EXPECT_EQ(readHost(drive + "/" + tempName), "new");
        EXPECT_EQ(dos::deleteFile(temp), dos::NoError);  // the caller's clean-up
    }
    EXPECT_EQ(hostListing(drive), "Locked.hlm|Out.hlm|TWIN.HLM|twin.hlm");
    EXPECT_EQ(readHost(drive + "/Locked.hlm"), "original");
    EXPECT_EQ(readHost(drive + "/twin.hlm"), "twin");
    EXPECT_EQ(readHost(drive + "/TWIN.HLM"), "other twin");
    // A temporary that is gone is an error, not a success.
    EXPECT_EQ(dos::replaceWithTemporary("C:\\HLGONE00.TMP", "C:\\NEW.HLM"), dos::NoSuchFile);
    EXPECT_FALSE(fs::exists(drive + "/NEW.HLM"));
}

// Run in a fresh process: SIGXFSZ has its default action there until the
// layer opens a file for writing. Exits 0 when the write failed as DiskFull
// after the host took the bytes up to the limit. Removes `base` (that
// process's own scratch tree) first, since it ends without the tear-down.
void writePastLimit(const std::string& base) {
    std::signal(SIGXFSZ, SIG_DFL);
    struct rlimit limit = {100, 100};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    int error = -1;
    dos::File file = dos::createFile("C:\\BIG.DAT", error);
    std::string bytes(150, 'x');
    // The host takes the first 100 bytes, then refuses the rest.
    long put = file.write(bytes.data(), bytes.size());
    bool ok = put == -1 && file.lastError() == dos::DiskFull && file.size() == 100 && file.close() == dos::NoError;
    std::error_code ignored;
    fs::remove_all(base, ignored);
    std::_Exit(ok ? 0 : 1);
}

TEST_F(SafeOutput, WritePastTheFileSizeLimitFailsAsDiskFullWithoutAKill) {
    // The threadsafe style runs the body in a re-executed test binary, where
    // no earlier test has had the layer set the signal aside.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(writePastLimit(base), ::testing::ExitedWithCode(0), "");
}

}  // namespace

// Paths: case-blind components, both separators, drive letters mapped through
// HLM_DRIVE_x (unmapped ones refused, ".." kept inside the drive), drive
// paths without a backslash, and the current directory in DOS form.
#include "dos/dos.h"
#include "fixture.h"

namespace {

using Paths = DosTest;

TEST_F(Paths, ComponentsResolveCaseBlindWithEitherSeparator) {
    fs::create_directories(drive + "/Src/Lib");
    writeHost(drive + "/Src/Lib/hello.def", "NAME hello\r\n");
    for (const char* path : {"C:\\SRC\\LIB\\HELLO.DEF", "C:/src/lib/Hello.Def", "c:\\Src/LIB\\hello.def",
                             "C:\\SRC\\.\\LIB\\..\\LIB\\HELLO.DEF"}) {
        SCOPED_TRACE(path);
        int error = -1;
        dos::File file = dos::openForRead(path, error);
        ASSERT_EQ(error, dos::NoError);
        char buffer[32] = {};
        EXPECT_EQ(file.read(buffer, sizeof buffer), 12);
        EXPECT_EQ(std::string(buffer), "NAME hello\r\n");
    }
    // Without a drive letter the path is relative to the host's current directory.
    fs::current_path(drive + "/Src");
    int error = -1;
    EXPECT_TRUE(dos::openForRead("LIB\\HELLO.DEF", error).isOpen());
    EXPECT_TRUE(dos::openForRead("..\\SRC\\LIB\\HELLO.DEF", error).isOpen());
    // An absolute host path without a drive letter works too.
    EXPECT_TRUE(dos::openForRead(drive + "/SRC/LIB/HELLO.DEF", error).isOpen());
}

TEST_F(Paths, SeveralCaseBlindMatchesPreferExactThenSorted) {
    writeHost(drive + "/a.txt", "lower");
    writeHost(drive + "/A.TXT", "upper");
    writeHost(drive + "/A.txt", "mixed");
    std::string host;
    ASSERT_EQ(dos::resolvePath("C:\\a.txt", host), dos::NoError);
    EXPECT_EQ(host, drive + "/a.txt");
    ASSERT_EQ(dos::resolvePath("C:\\A.txt", host), dos::NoError);
    EXPECT_EQ(host, drive + "/A.txt");
    ASSERT_EQ(dos::resolvePath("C:\\a.TXT", host), dos::NoError);
    EXPECT_EQ(host, drive + "/A.TXT");  // no exact match: first in sorted order
    // A name that does not exist resolves to the name as given.
    ASSERT_EQ(dos::resolvePath("C:\\New.Obj", host), dos::NoError);
    EXPECT_EQ(host, drive + "/New.Obj");
}

TEST_F(Paths, UnmappedDriveFailsEveryOperationWithInvalidDrive) {
    std::string host;
    int error = -1;
    std::vector<dos::DirEntry> found;
    EXPECT_EQ(dos::resolvePath("Q:\\X", host), dos::InvalidDrive);
    EXPECT_FALSE(dos::openForRead("Q:\\X", error).isOpen());
    EXPECT_EQ(error, dos::InvalidDrive);
    EXPECT_FALSE(dos::createFile("q:x", error).isOpen());
    EXPECT_EQ(error, dos::InvalidDrive);
    EXPECT_EQ(dos::deleteFile("Q:\\X"), dos::InvalidDrive);
    EXPECT_EQ(dos::makeDirectory("Q:\\DIR"), dos::InvalidDrive);
    EXPECT_EQ(dos::testAccess("Q:\\"), dos::InvalidDrive);
    EXPECT_EQ(dos::changeDirectory("Q:\\"), dos::InvalidDrive);
    EXPECT_EQ(dos::renameFile("C:\\A", "Q:\\B"), dos::InvalidDrive);
    EXPECT_EQ(dos::findFiles("Q:/*.*", dos::AttrVolumeLabel, found), dos::InvalidDrive);
    EXPECT_FALSE(dos::isDirectory("Q:\\"));
    // An empty mapping is no mapping.
    ::setenv("HLM_DRIVE_Q", "", 1);
    EXPECT_EQ(dos::testAccess("Q:\\"), dos::InvalidDrive);
}

TEST_F(Paths, DotDotNeverLeavesTheDrive) {
    fs::create_directories(drive + "/sub/deep");
    writeHost(base + "/secret.txt", "outside");
    writeHost(drive + "/secret.txt", "inside");
    const char* escapes[] = {
        "C:\\..\\secret.txt",
        "C:..\\secret.txt",
        "C:\\sub\\..\\..\\secret.txt",
        "C:/sub/deep/../../../../secret.txt",
        "C:\\..\\..\\..\\..\\c\\..\\secret.txt",
    };
    for (const char* path : escapes) {
        SCOPED_TRACE(path);
        std::string host;
        ASSERT_EQ(dos::resolvePath(path, host), dos::NoError);
        EXPECT_EQ(host, drive + "/secret.txt");
        int error = -1;
        dos::File file = dos::openForRead(path, error);
        char buffer[16] = {};
        ASSERT_TRUE(file.isOpen());
        file.read(buffer, sizeof buffer);
        EXPECT_EQ(std::string(buffer), "inside");
    }
    // Deleting through an escape attempt removes only the file in the drive.
    ASSERT_EQ(dos::deleteFile("C:\\SUB\\..\\..\\SECRET.TXT"), dos::NoError);
    EXPECT_FALSE(fs::exists(drive + "/secret.txt"));
    EXPECT_EQ(readHost(base + "/secret.txt"), "outside");
    // Even with the current directory inside the drive, C:.. stops at the root.
    fs::current_path(drive + "/sub/deep");
    std::string host;
    ASSERT_EQ(dos::resolvePath("C:..\\..\\..\\..\\x", host), dos::NoError);
    EXPECT_EQ(host, drive + "/x");
}

TEST_F(Paths, DrivePathWithoutBackslashIsRelativeToRootOrCurrentDirectoryInside) {
    fs::create_directories(drive + "/Work");
    writeHost(drive + "/root.txt", "r");
    writeHost(drive + "/Work/here.txt", "h");
    std::string host;
    // The current directory is outside the drive: relative to its root.
    ASSERT_EQ(dos::resolvePath("C:ROOT.TXT", host), dos::NoError);
    EXPECT_EQ(host, drive + "/root.txt");
    // Inside the drive: relative to the current directory.
    fs::current_path(drive + "/Work");
    ASSERT_EQ(dos::resolvePath("C:HERE.TXT", host), dos::NoError);
    EXPECT_EQ(fs::canonical(host), fs::canonical(drive + "/Work/here.txt"));
    ASSERT_EQ(dos::resolvePath("C:\\ROOT.TXT", host), dos::NoError);
    EXPECT_EQ(host, drive + "/root.txt");
}

TEST_F(Paths, CurrentDirectoryInDosForm) {
    fs::create_directories(drive + "/Watcom/Bin");
    ::setenv("HLM_DRIVE_D", (drive + "/Watcom").c_str(), 1);
    // The most specific mapped drive wins.
    ASSERT_EQ(dos::changeDirectory("C:\\WATCOM\\BIN"), dos::NoError);
    EXPECT_EQ(dos::currentDirectory(), "D:\\BIN");
    ::unsetenv("HLM_DRIVE_D");
    EXPECT_EQ(dos::currentDirectory(), "C:\\WATCOM\\BIN");
    ASSERT_EQ(dos::changeDirectory("c:/"), dos::NoError);
    EXPECT_EQ(dos::currentDirectory(), "C:\\");
    // Outside every mapping: "C:" and the host path, upper case.
    fs::current_path(base);
    std::string expected = "C:" + fs::canonical(base).string();
    for (char& c : expected) c = c == '/' ? '\\' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(dos::currentDirectory(), expected);
    EXPECT_EQ(dos::changeDirectory("C:\\NOWHERE"), dos::NoSuchFile);
}

TEST_F(Paths, Environment) {
    ::setenv("HLM_TEST_VALUE", "abc", 1);
    EXPECT_EQ(dos::getEnvironment("HLM_TEST_VALUE"), "abc");
    EXPECT_TRUE(dos::hasEnvironment("HLM_TEST_VALUE"));
    ::unsetenv("HLM_TEST_VALUE");
    EXPECT_EQ(dos::getEnvironment("HLM_TEST_VALUE"), "");
    EXPECT_FALSE(dos::hasEnvironment("HLM_TEST_VALUE"));
}

}  // namespace

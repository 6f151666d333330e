// File services: create replacing a case-blind match, read-only files refused
// for delete, create and open for writing, reads and writes at offsets,
// rename, directories and access tests.
#include "dos/dos.h"
#include "fixture.h"

namespace {

using Files = DosTest;

TEST_F(Files, CreateReplacesEveryCaseBlindMatchUnderTheGivenName) {
    writeHost(drive + "/hello.def", "old lower");
    writeHost(drive + "/Hello.Def", "old mixed");
    writeHost(drive + "/other.def", "keep");
    int error = -1;
    dos::File file = dos::createFile("C:\\HELLO.DEF", error);
    ASSERT_EQ(error, dos::NoError);
    ASSERT_EQ(file.write("new", 3), 3);
    EXPECT_EQ(file.close(), dos::NoError);
    EXPECT_EQ(hostListing(drive), "HELLO.DEF|other.def");
    EXPECT_EQ(readHost(drive + "/HELLO.DEF"), "new");
    // Creating over an existing file empties it.
    dos::File again = dos::createFile("c:/hello.def", error);
    ASSERT_EQ(error, dos::NoError);
    EXPECT_EQ(again.size(), 0);
    again.close();
    EXPECT_EQ(hostListing(drive), "hello.def|other.def");
    // A missing directory on the way is NoSuchFile; a directory in the way is AccessDenied.
    EXPECT_FALSE(dos::createFile("C:\\NODIR\\X.OBJ", error).isOpen());
    EXPECT_EQ(error, dos::NoSuchFile);
    fs::create_directory(drive + "/Out");
    EXPECT_FALSE(dos::createFile("C:\\OUT", error).isOpen());
    EXPECT_EQ(error, dos::AccessDenied);
    EXPECT_TRUE(fs::is_directory(drive + "/Out"));
}

TEST_F(Files, ReadOnlyFileRefusesDeleteCreateAndWrite) {
    // The layer checks the permission bits itself, so this holds for root too.
    writeHost(drive + "/Locked.hlm", "original");
    makeReadOnly(drive + "/Locked.hlm");
    writeHost(drive + "/source.tmp", "moved");
    int error = -1;
    EXPECT_EQ(dos::deleteFile("C:\\LOCKED.HLM"), dos::AccessDenied);
    EXPECT_FALSE(dos::createFile("C:\\LOCKED.HLM", error).isOpen());
    EXPECT_EQ(error, dos::AccessDenied);
    EXPECT_FALSE(dos::openForReadWrite("C:\\locked.hlm", error).isOpen());
    EXPECT_EQ(error, dos::AccessDenied);
    EXPECT_EQ(dos::renameFile("C:\\SOURCE.TMP", "C:\\LOCKED.HLM"), dos::AccessDenied);
    EXPECT_EQ(dos::testAccess("C:\\LOCKED.HLM", true), dos::AccessDenied);
    EXPECT_EQ(hostListing(drive), "Locked.hlm|source.tmp");
    EXPECT_EQ(readHost(drive + "/Locked.hlm"), "original");
    // Reading it is allowed.
    EXPECT_EQ(dos::testAccess("C:\\LOCKED.HLM"), dos::NoError);
    dos::File file = dos::openForRead("C:\\LOCKED.HLM", error);
    ASSERT_EQ(error, dos::NoError);
    char buffer[16] = {};
    EXPECT_EQ(file.read(buffer, sizeof buffer), 8);
    // A case-blind twin that is read-only blocks a create and leaves both files as they were.
    writeHost(drive + "/locked.HLM", "twin");
    EXPECT_FALSE(dos::createFile("C:\\LOCKED.HLM", error).isOpen());
    EXPECT_EQ(error, dos::AccessDenied);
    EXPECT_EQ(hostListing(drive), "Locked.hlm|locked.HLM|source.tmp");
}

TEST_F(Files, ReadWriteSeekAndSize) {
    int error = -1;
    dos::File file = dos::createFile("C:\\DATA.BIN", error);
    ASSERT_EQ(error, dos::NoError);
    EXPECT_EQ(file.write("0123456789", 10), 10);
    EXPECT_EQ(file.writeAt(4, "ab", 2), 2);
    EXPECT_EQ(file.writeAt(12, "Z", 1), 1);  // past the end: the gap reads as zeros
    EXPECT_EQ(file.seekEnd(), 13);
    EXPECT_EQ(file.size(), 13);
    char buffer[20] = {};
    EXPECT_EQ(file.readAt(2, buffer, 4), 4);
    EXPECT_EQ(std::string(buffer, 4), "23ab");
    EXPECT_EQ(file.seek(11), 11);
    EXPECT_EQ(file.read(buffer, sizeof buffer), 2);
    EXPECT_EQ(std::string(buffer, 2), std::string("\0Z", 2));
    EXPECT_EQ(file.read(buffer, sizeof buffer), 0);  // end of file
    EXPECT_EQ(file.seek(-1), -1);
    EXPECT_EQ(file.lastError(), dos::InvalidArgument);

    // Moving keeps the file open in the new owner only.
    dos::File moved = std::move(file);
    EXPECT_FALSE(file.isOpen());
    EXPECT_TRUE(moved.isOpen());
    EXPECT_EQ(moved.close(), dos::NoError);
    EXPECT_EQ(readHost(drive + "/DATA.BIN"), std::string("0123ab6789\0\0Z", 13));

    // A closed file fails every transfer with BadHandle.
    EXPECT_EQ(moved.read(buffer, 1), -1);
    EXPECT_EQ(moved.lastError(), dos::BadHandle);
    EXPECT_EQ(moved.write("x", 1), -1);
    EXPECT_EQ(moved.seekEnd(), -1);
    EXPECT_EQ(moved.size(), -1);
    EXPECT_EQ(moved.close(), dos::NoError);

    // A file opened for reading refuses writes; one opened for writing keeps its bytes.
    dos::File reader = dos::openForRead("C:\\data.bin", error);
    EXPECT_EQ(reader.write("x", 1), -1);
    EXPECT_EQ(reader.lastError(), dos::AccessDenied);
    dos::File writer = dos::openForReadWrite("C:\\data.bin", error);
    ASSERT_EQ(error, dos::NoError);
    EXPECT_EQ(writer.size(), 13);
    EXPECT_EQ(writer.writeAt(0, "#", 1), 1);
    writer.close();
    EXPECT_EQ(readHost(drive + "/DATA.BIN").substr(0, 2), "#1");
}

TEST_F(Files, OpenMissingOrDirectory) {
    int error = -1;
    EXPECT_FALSE(dos::openForRead("C:\\MISSING.DEF", error).isOpen());
    EXPECT_EQ(error, dos::NoSuchFile);
    EXPECT_FALSE(dos::openForRead("C:\\NODIR\\A.DEF", error).isOpen());
    EXPECT_EQ(error, dos::NoSuchFile);
    fs::create_directory(drive + "/dir");
    EXPECT_FALSE(dos::openForRead("C:\\DIR", error).isOpen());
    EXPECT_EQ(error, dos::AccessDenied);
    EXPECT_EQ(dos::deleteFile("C:\\DIR"), dos::AccessDenied);
    EXPECT_EQ(dos::deleteFile("C:\\MISSING.DEF"), dos::NoSuchFile);
    EXPECT_EQ(dos::openForRead("", error).isOpen(), false);
    EXPECT_EQ(error, dos::InvalidArgument);
}

TEST_F(Files, DeleteRenameAndDirectories) {
    writeHost(drive + "/pk.tmp", "t");
    EXPECT_EQ(dos::deleteFile("C:\\PK.TMP"), dos::NoError);
    EXPECT_FALSE(fs::exists(drive + "/pk.tmp"));

    writeHost(drive + "/a.obj", "a");
    writeHost(drive + "/B.OBJ", "b");
    EXPECT_EQ(dos::renameFile("C:\\A.OBJ", "C:\\b.obj"), dos::NoError);  // replaces B.OBJ
    EXPECT_EQ(hostListing(drive), "b.obj");
    EXPECT_EQ(readHost(drive + "/b.obj"), "a");
    EXPECT_EQ(dos::renameFile("C:\\B.OBJ", "C:\\B.OBJ"), dos::NoError);  // a change of case only
    EXPECT_EQ(hostListing(drive), "B.OBJ");
    EXPECT_EQ(dos::renameFile("C:\\NONE", "C:\\X"), dos::NoSuchFile);

    EXPECT_EQ(dos::makeDirectory("C:\\Orvh40"), dos::NoError);
    EXPECT_TRUE(fs::is_directory(drive + "/Orvh40"));
    EXPECT_EQ(dos::makeDirectory("C:\\ORVH40"), dos::FileExists);
    EXPECT_EQ(dos::makeDirectory("C:\\ORVH40\\Sys"), dos::NoError);
    EXPECT_TRUE(fs::is_directory(drive + "/Orvh40/Sys"));
    EXPECT_EQ(dos::makeDirectory("C:\\NONE\\SYS"), dos::NoSuchFile);
    EXPECT_TRUE(dos::isDirectory("C:\\orvh40\\SYS"));
    EXPECT_FALSE(dos::isDirectory("C:\\B.OBJ"));
    EXPECT_EQ(dos::testAccess("C:\\ORVH40\\SYS"), dos::NoError);
    EXPECT_EQ(dos::testAccess("C:\\ORVH40\\SYS", true), dos::NoError);
    EXPECT_EQ(dos::testAccess("C:\\ORVH40\\NONE"), dos::NoSuchFile);
    EXPECT_EQ(dos::testAccess("C:\\"), dos::NoError);
    EXPECT_EQ(dos::testAccess("C:"), dos::NoError);
}

}  // namespace

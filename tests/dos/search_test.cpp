// Directory search: the DOS wildcard rules, which entries a search reports
// for which attributes, their order, and the volume label of a drive's root
// (8.3 form, read afresh, so re-pointing the drive's directory changes it).
#include "dos/dos.h"
#include "fixture.h"

namespace {

using Search = DosTest;

// Rows are independent EXPECT checks, so one wrong row does not hide the ones after it. The
// matching is case-blind both ways: the pattern "*.DEF" takes "hello.def" and "HELLO.DEF" takes
// "Hello.Def".
TEST(Wildcard, Table) {
    struct Case {
        const char* pattern;
        const char* name;
        bool matches;
    };
    // Rows that differ from shell globbing matter most here. "*.*" and "README.*" also match names
    // without a dot, while "*." matches such names alone. "?" stands for exactly one character, so
    // "H?LLO.DEF" rejects "hllo.def", and "*" may run across a dot, so "*.C" takes "a.b.c".
    const Case cases[] = {
        {"*.*", "HELLO.DEF", true},
        {"*.*", "README", true},
        {"*.*", ".hidden", true},
        {"*", "HELLO.DEF", true},
        {"*", "README", true},
        {"*.DEF", "hello.def", true},
        {"*.DEF", "hello.defx", false},
        {"*.DEF", "HELLO", false},
        {"README.*", "readme.txt", true},
        {"README.*", "README", true},
        {"README.*", "READMEX.TXT", false},
        {"H?LLO.DEF", "hallo.def", true},
        {"H?LLO.DEF", "hllo.def", false},
        {"?", "A", true},
        {"?", "AB", false},
        {"*.", "MAKEINIT", true},
        {"*.", "MAKE.INI", false},
        {"A*B*C", "AxxBxxC", true},
        {"A*B*C", "AxxBxx", false},
        {"*.C", "a.b.c", true},
        {"HELLO.DEF", "Hello.Def", true},
        {"HELLO.DEF", "HELLO.DE", false},
        {"*.?", "X.C", true},
        {"*.?", "X.CC", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(dos::matchesWildcard(c.pattern, c.name), c.matches) << c.pattern << " vs " << c.name;
    }
}

// Flattens a result into one string, so a single comparison checks names, order, attributes and
// sizes together. An entry becomes name, two hex digits and size, such as "locked.c:01:3 ". The
// trailing space belongs to the format, so expected strings must end with it.
std::string describe(const std::vector<dos::DirEntry>& entries) {
    std::string text;
    for (const auto& entry : entries) {
        char attributes[8];
        std::snprintf(attributes, sizeof attributes, "%02X", entry.attributes);
        text += entry.name + ":" + attributes + ":" + std::to_string(entry.size) + " ";
    }
    return text;
}

// The same vector serves all the searches below, and the expected strings hold the latest result
// alone, so findFiles must replace its contents instead of appending. Names sort case-blind:
// "locked.c" comes before "Readme", which a plain byte comparison would reverse.
TEST_F(Search, AttributesDecideWhichEntriesAreListedInNameOrder) {
    writeHost(drive + "/b.c", "bb");
    writeHost(drive + "/A.C", "a");
    writeHost(drive + "/Readme", "readme");
    writeHost(drive + "/.profile", "p");
    writeHost(drive + "/locked.c", "lll");
    makeReadOnly(drive + "/locked.c");
    fs::create_directory(drive + "/Sub.C");
    fs::create_directory(drive + "/.git");
    // The label file's name starts with a dot like .profile, yet it is absent from the hidden
    // searches below: it must not be reported as a file.
    writeHost(drive + "/.volume-label", "DISK1\n");
    // The link's target does not exist. Its name fits both "*.*" and "*.C", and the expected lists
    // leave it out.
    fs::create_symlink(drive + "/gone", drive + "/dangling.c");

    std::vector<dos::DirEntry> found;
    // With attributes 0 the hidden file and the directories drop out, but the read-only file
    // stays: its 01 bit is reported without having been asked for.
    ASSERT_EQ(dos::findFiles("C:\\*.*", 0, found), dos::NoError);
    EXPECT_EQ(describe(found), "A.C:00:1 b.c:00:2 locked.c:01:3 Readme:00:6 ");
    // Attribute bits add to the ordinary files, they do not select in their place: asking for
    // directories brings in Sub.C beside the plain files.
    ASSERT_EQ(dos::findFiles("C:\\*.C", dos::AttrDirectory, found), dos::NoError);
    EXPECT_EQ(describe(found), "A.C:00:1 b.c:00:2 locked.c:01:3 Sub.C:10:0 ");
    ASSERT_EQ(dos::findFiles("C:/*.*", dos::AttrHidden | dos::AttrSystem, found), dos::NoError);
    EXPECT_EQ(describe(found), ".profile:02:1 A.C:00:1 b.c:00:2 locked.c:01:3 Readme:00:6 ");
    // .git is both hidden and a directory, hence 12 (hex 10 plus 02). The search before this one,
    // which lacks the directory bit, leaves it out.
    ASSERT_EQ(dos::findFiles("C:/*", dos::AttrHidden | dos::AttrSystem | dos::AttrDirectory, found), dos::NoError);
    EXPECT_EQ(describe(found), ".git:12:0 .profile:02:1 A.C:00:1 b.c:00:2 locked.c:01:3 Readme:00:6 Sub.C:10:0 ");

    // Nothing matches, a missing directory, a pattern without a name.
    EXPECT_EQ(dos::findFiles("C:\\*.OBJ", 0xFF & ~dos::AttrVolumeLabel, found), dos::NoSuchFile);
    // The vector still held seven entries from the search before, so a failed search has to clear
    // it too.
    EXPECT_TRUE(found.empty());
    EXPECT_EQ(dos::findFiles("C:\\NONE\\*.*", 0, found), dos::NoSuchFile);
    EXPECT_EQ(dos::findFiles("C:\\", 0, found), dos::NoSuchFile);

    // Relative to the current directory, and a subdirectory given case-blind.
    writeHost(drive + "/Sub.C/x.h", "");
    // The current directory belongs to the whole process, and the searches without a drive letter
    // resolve against it from here on.
    fs::current_path(drive);
    ASSERT_EQ(dos::findFiles("*.c", 0, found), dos::NoError);
    EXPECT_EQ(describe(found), "A.C:00:1 b.c:00:2 locked.c:01:3 ");
    ASSERT_EQ(dos::findFiles("sub.c\\*.*", 0, found), dos::NoError);
    EXPECT_EQ(describe(found), "x.h:00:0 ");
    // A drive without a backslash: the current directory, since it lies inside the drive.
    fs::current_path(drive + "/Sub.C");
    ASSERT_EQ(dos::findFiles("C:*.H", 0, found), dos::NoError);
    EXPECT_EQ(describe(found), "x.h:00:0 ");
}

// The first line of the label file is cut to eight characters, a dot and up to three more.
// "HVCHLMS_1" has nine characters and becomes "HVCHLMS_.1"; "ABCDEFGHIJKLMNOP" loses everything
// after the K. Eight or fewer get no dot, lower case is raised, and a carriage return or second
// line is dropped.
TEST_F(Search, VolumeLabelEntryInEightDotThreeForm) {
    struct Case {
        std::string fileText;
        std::string reported;
    };
    const Case cases[] = {
        {"HVCHLMS_1\n", "HVCHLMS_.1"},           {"hvchlms_5\r\n", "HVCHLMS_.5"},        {"DISK1", "DISK1"},
        {"12345678\nsecond line\n", "12345678"}, {"ABCDEFGHIJKLMNOP\n", "ABCDEFGH.IJK"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fileText);
        // The file is rewritten for each row under the same path, so a label remembered from an
        // earlier row would fail the next one.
        writeHost(drive + "/.volume-label", c.fileText);
        std::vector<dos::DirEntry> found;
        ASSERT_EQ(dos::findFiles("C:/*.*", dos::AttrVolumeLabel, found), dos::NoError);
        // This must be an ASSERT, since the next lines index found[0], which is undefined on an
        // empty vector.
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0].name, c.reported);
        EXPECT_EQ(found[0].attributes, dos::AttrVolumeLabel);
    }
    // With other attributes too, the label comes first and the files follow.
    writeHost(drive + "/README.TXT", "r");
    std::vector<dos::DirEntry> found;
    // The label file still holds the text of the last row above, so reordering or extending that
    // table changes the string expected here.
    ASSERT_EQ(dos::findFiles("C:\\*.*", dos::AttrVolumeLabel | dos::AttrHidden | dos::AttrSystem, found), dos::NoError);
    EXPECT_EQ(describe(found), "ABCDEFGH.IJK:08:0 README.TXT:00:1 ");
    // Only the root of a drive has a label; no label file, no label.
    fs::create_directory(drive + "/sub");
    writeHost(drive + "/sub/.volume-label", "NOTME\n");
    EXPECT_EQ(dos::findFiles("C:\\SUB\\*.*", dos::AttrVolumeLabel, found), dos::NoSuchFile);
    fs::remove(drive + "/.volume-label");
    // README.TXT is still in the root, but a search for the label bit alone does not fall back to
    // ordinary files.
    EXPECT_EQ(dos::findFiles("C:\\*.*", dos::AttrVolumeLabel, found), dos::NoSuchFile);
    // The root reached without a drive letter is still the drive's root.
    writeHost(drive + "/.volume-label", "ROOT\n");
    fs::current_path(drive);
    ASSERT_EQ(dos::findFiles("*.*", dos::AttrVolumeLabel, found), dos::NoError);
    EXPECT_EQ(describe(found), "ROOT:08:0 ");
}

// HLM_DRIVE_A keeps its value throughout while the link it names is switched. The disks differ in
// both label and file name, so a stale directory would show in either part of the result.
TEST_F(Search, RepointingTheDrivesLinkChangesTheDiskette) {
    fs::create_directory(base + "/disk1");
    fs::create_directory(base + "/disk2");
    writeHost(base + "/disk1/.volume-label", "HVCHLMS_1\n");
    writeHost(base + "/disk1/ONE.TXT", "1");
    writeHost(base + "/disk2/.volume-label", "HVCHLMS_2\n");
    writeHost(base + "/disk2/TWO.TXT", "2");
    fs::create_directory_symlink(base + "/disk1", base + "/floppy");
    ::setenv("HLM_DRIVE_A", (base + "/floppy").c_str(), 1);

    std::vector<dos::DirEntry> found;
    ASSERT_EQ(dos::findFiles("A:/*.*", dos::AttrVolumeLabel | dos::AttrHidden | dos::AttrSystem, found), dos::NoError);
    EXPECT_EQ(describe(found), "HVCHLMS_.1:08:0 ONE.TXT:00:1 ");
    // Removing a symlink leaves its target alone, so disk1 survives. The link has to go first
    // because creating one over an existing name fails.
    fs::remove(base + "/floppy");
    fs::create_directory_symlink(base + "/disk2", base + "/floppy");
    ASSERT_EQ(dos::findFiles("A:/*.*", dos::AttrVolumeLabel | dos::AttrHidden | dos::AttrSystem, found), dos::NoError);
    EXPECT_EQ(describe(found), "HVCHLMS_.2:08:0 TWO.TXT:00:1 ");
    int error = -1;
    // Opening a file has to follow the switched link just as the search does: the new disk's file
    // opens and the old disk's does not.
    EXPECT_TRUE(dos::openForRead("A:\\TWO.TXT", error).isOpen());
    EXPECT_FALSE(dos::openForRead("A:\\ONE.TXT", error).isOpen());
    ::unsetenv("HLM_DRIVE_A");
}

}  // namespace

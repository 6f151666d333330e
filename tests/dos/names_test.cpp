// DOS name helpers: upper case and case-blind comparison limited to ASCII,
// and the last component, directory part and extension of DOS paths with
// every separator ("\", "/", ":").
#include <gtest/gtest.h>

#include "dos/names.h"

namespace {

TEST(Names, UpperCaseAndComparisonTouchOnlyAsciiLetters) {
    EXPECT_EQ(dos::upperCase("hello.def"), "HELLO.DEF");
    EXPECT_EQ(dos::upperCase("c:\\Src\\a-b_z{}.obj"), "C:\\SRC\\A-B_Z{}.OBJ");
    EXPECT_EQ(dos::upperCase("\x81\xe9\xff`{"), "\x81\xe9\xff`{");  // code page bytes and the neighbours of a..z
    EXPECT_EQ(dos::upperCase('q'), 'Q');
    EXPECT_EQ(dos::upperCase('@'), '@');
    EXPECT_TRUE(dos::equalsIgnoreCase("HVCHLMS_1", "hvchlms_1"));
    EXPECT_TRUE(dos::equalsIgnoreCase("", ""));
    EXPECT_FALSE(dos::equalsIgnoreCase("A.OBJ", "A.OB"));
    EXPECT_FALSE(dos::equalsIgnoreCase("@", "`"));        // 0x40 and 0x60 differ by the case bit only
    EXPECT_FALSE(dos::equalsIgnoreCase("\xe9", "\xc9"));  // so do these code page letters
}

TEST(Names, PathParts) {
    struct Case {
        const char* path;
        const char* directory;
        const char* last;
        const char* defaulted;  // with ".DEF" added when there is no extension
        const char* replaced;   // with ".MAP" in place of the extension
    };
    const Case cases[] = {
        {"HELLO", "", "HELLO", "HELLO.DEF", "HELLO.MAP"},
        {"HELLO.X", "", "HELLO.X", "HELLO.X", "HELLO.MAP"},
        {"C:HELLO", "C:", "HELLO", "C:HELLO.DEF", "C:HELLO.MAP"},
        {"C:\\SRC\\HELLO.OBJ", "C:\\SRC\\", "HELLO.OBJ", "C:\\SRC\\HELLO.OBJ", "C:\\SRC\\HELLO.MAP"},
        {"../v1.2/hello", "../v1.2/", "hello", "../v1.2/hello.DEF", "../v1.2/hello.MAP"},  // a dot in a directory only
        {"A.B.C", "", "A.B.C", "A.B.C", "A.B.MAP"},
        {"D:\\OUT\\", "D:\\OUT\\", "", "D:\\OUT\\.DEF", "D:\\OUT\\.MAP"},
        {"", "", "", ".DEF", ".MAP"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(dos::directoryPart(c.path), c.directory);
        EXPECT_EQ(dos::lastComponent(c.path), c.last);
        EXPECT_EQ(dos::directoryPart(c.path) + dos::lastComponent(c.path), c.path);
        EXPECT_EQ(dos::withDefaultExtension(c.path, ".DEF", false), c.defaulted);
        EXPECT_EQ(dos::withDefaultExtension(c.path, ".MAP", true), c.replaced);
    }
    EXPECT_EQ(dos::extensionDot("C:\\V1.2\\NAME"), std::string::npos);
    EXPECT_EQ(dos::extensionDot("C:\\V1.2\\NAME.HLM"), 12u);
}

}  // namespace

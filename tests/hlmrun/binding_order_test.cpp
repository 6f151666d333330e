// An import binds to the first module of the auto-load table that offers
// the name, another module or a host library alike. The linker writes the
// table with the MODULE line's names last first, and a loader reads the
// table, so the last name of the MODULE line is asked first. Two libraries
// export `which` and `strlen`; the users differ only in their MODULE lines.
#include <gtest/gtest.h>

#include "fixture.h"

using namespace hlmrun_test;

namespace {

std::string library(int value) {
    return "bits 32\n"
           "segment _TEXT public align=16 use32 class=CODE\n"
           "global _Prelude, _Stop, which, strlen\n"
           "_Prelude:\n  xor eax, eax\n  ret\n"
           "_Stop:\n  ret\n"
           "which:\n  mov eax, " +
           std::to_string(value) +
           "\n  ret\n"
           "strlen:\n  mov eax, " +
           std::to_string(value * 10) + "\n  ret\n";
}

// ask() returns which(); length() returns strlen("abc").
const char kUser[] =
    "bits 32\n"
    "segment _TEXT public align=16 use32 class=CODE\n"
    "global _Prelude, _Stop, ask, length\n"
    "extern which, strlen\n"
    "_Prelude:\n  xor eax, eax\n  ret\n"
    "_Stop:\n  ret\n"
    "ask:\n  call which\n  ret\n"
    "length:\n  sub esp, 12\n  push text\n  call strlen\n  add esp, 16\n  ret\n"
    "segment _DATA public align=4 use32 class=DATA\n"
    "text:\n  db \"abc\", 0\n";

TEST(BindingOrder, FirstAutoLoadModuleThatOffersTheNameWins) {
    Workshop shop;
    shop.write("liba.asm", library(1));
    shop.write("libb.asm", library(2));
    shop.write("user.asm", kUser);
    ASSERT_NO_FATAL_FAILURE(shop.assemble("liba.asm", "LIBA.OBJ"));
    ASSERT_NO_FATAL_FAILURE(shop.assemble("libb.asm", "LIBB.OBJ"));
    ASSERT_NO_FATAL_FAILURE(shop.assemble("user.asm", "USER.OBJ"));
    for (const char* name : {"liba", "libb"}) {
        shop.write(std::string(name) + ".DEF", definition({std::string("OUTPUT ") + name, std::string("INPUT ") + name,
                                                           "DESCRIPTION \"x\"", "EXPORT which strlen"}));
        ASSERT_NO_FATAL_FAILURE(shop.link(name));
    }
    struct {
        const char* name;
        const char* modules;
        const char* out;
        int status;
    } cases[] = {
        {"ab", "LibA LibB", "ask returned 2\nlength returned 20\n", 20},
        {"ba", "LibB LibA", "ask returned 1\nlength returned 10\n", 10},
        {"host", "LibA CoreLib", "ask returned 1\nlength returned 3\n", 3},
        {"lib", "CoreLib LibB", "ask returned 2\nlength returned 20\n", 20},
    };
    for (const auto& c : cases) {
        std::string output = std::string("user") + c.name;
        shop.write(output + ".DEF",
                   definition({"OUTPUT " + output, "INPUT user", "DESCRIPTION \"x\"", "IMPORT which strlen",
                               std::string("MODULE ") + c.modules, "EXPORT ask length"}));
        ASSERT_NO_FATAL_FAILURE(shop.link(output));
        std::string file = output + ".HLM";
        for (char& letter : file) letter = char(std::toupper(uint8_t(letter)));
        Result ran = shop.hlmrun("--call ask -- --call length -- " + file);
        EXPECT_EQ(ran.out, c.out) << c.modules;
        EXPECT_EQ(ran.err, "") << c.modules;
        EXPECT_EQ(ran.status, c.status) << c.modules;
    }
}

}  // namespace

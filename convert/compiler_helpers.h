// Compiler helpers: functions and data that gcc and clang reference on their
// own (not named in the source) for i386 code. The kit's runtime object
// HLMRT.OBJ defines some of them; a reference to any other cannot be
// resolved when the module is linked or loaded, so the converter refuses it
// at once and says which compiler option avoids it.
#pragma once

#include <string>
#include <string_view>

namespace convert {

// The helpers HLMRT.OBJ defines (runtime/hlmrt.c); the converter's tests
// check this list against the publics of the built object, both ways. A
// module may reference these freely: the link takes them from HLMRT.OBJ.
inline constexpr std::string_view kRuntimeHelpers[] = {
    // 64-bit division and remainder
    "__divdi3",
    "__udivdi3",
    "__moddi3",
    "__umoddi3",
    "__udivmoddi4",
    "__divmoddi4",
    // bit counts
    "__popcountsi2",
    "__popcountdi2",
    "__clzdi2",
    "__ctzdi2",
    "__ffsdi2",
    "__clrsbsi2",
    "__clrsbdi2",
    // integer powers of float, double and long double
    "__powisf2",
    "__powidf2",
    "__powixf2",
    // block copies and compares
    "memcpy",
    "memset",
    "memmove",
    "memcmp",
    "bcmp",
};

bool isRuntimeHelper(std::string_view name);

// True for a name of the form the compilers' support library gives its
// arithmetic helpers: "__", lower-case letters, a machine mode (si, di, df,
// ...) and an optional operand count digit, as in __popcountsi2, __powidf2,
// __muldc3 or __fixunsdfdi.
bool looksLikeArithmeticHelper(std::string_view name);

// For an external reference: the reason and advice when it is a compiler
// helper that nothing in the kit defines, else empty.
std::string unsupportedHelper(std::string_view name);

}  // namespace convert

// DOS names as text: ASCII upper case (how DOS stores and compares names),
// case-blind comparison, and the parts of a DOS path (directory, last
// component, extension). Pure string work; nothing here touches the host.
//
// A path's last component follows its last "\", "/" or ":" (so "C:A.OBJ"
// and "C:\SRC\A.OBJ" both end in "A.OBJ"); the directory part is everything
// up to and including that character.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace dos {

// ASCII upper case; other bytes (code page characters above 127) unchanged,
// whatever the host's locale.
char upperCase(char c);
std::string upperCase(std::string_view text);
// True when DOS sees `a` and `b` as the same name (ASCII case-blind).
bool equalsIgnoreCase(std::string_view a, std::string_view b);

// The part after the last "\", "/" or ":"; the whole path when there is none.
std::string lastComponent(std::string_view path);
// The part up to and including the last "\", "/" or ":"; "" when there is none.
std::string directoryPart(std::string_view path);
// The offset of the dot that starts the last component's extension, or
// std::string::npos when the last component has no dot.
std::size_t extensionDot(std::string_view path);
// `path` with `extension` (given with its dot) appended when the last
// component has none, or put in place of its own when `replace` is set.
std::string withDefaultExtension(std::string_view path, std::string_view extension, bool replace);

}  // namespace dos

// The modules the hlmdump tests look at, linked by the real linker in the
// current directory from object files built record by record.
#pragma once

#include <string>

namespace inspecttest {

// HELLO.HLM, 388 bytes: code 12 bytes at 315 (a self-relative call of an
// import, a segment-relative load of a data dword), data 8 bytes, one
// relocation entry, one import with one fixup, two exports, one auto-load
// name; version 1.2 revision 3 of 12/22/2026.
std::string helloModule();

// FULL.LAN, 595 bytes: no data image, copyright, screen and thread names,
// stack 0x4000, type 1, flags REENTRANT and OS_DOMAIN, a check procedure,
// debug records, an auto-load name, custom data, a message file, a help
// file, a shared module (a second link, SHARED.HLM) and XDC data.
std::string fullModule();

// TAIL.HLM: 2 code bytes and a 16-byte data segment that no record fills,
// and nothing after the images, so the file ends with the code.
std::string tailModule();

}  // namespace inspecttest

// Host services beyond the DOS layer: which mapped drive the installer
// itself was started from (its default source drive); carrying a file's host
// permission to execute over to a copy, so that programs installed from the
// kit's diskettes can be run; and putting a file in place under one exact
// spelling beside other spellings of its name, so that the makefile
// generator's MAKEFILE never replaces a GNU make Makefile.
#pragma once

#include <string>

namespace dos {

// The drive letter whose mapped directory (HLM_DRIVE_x) holds the running
// program; `fallback` when none does.
char programDrive(char fallback);

// Gives the destination the execute permissions of the source (both DOS
// paths). 0 or an errno; nothing changes for a source without them.
int copyExecutePermission(const std::string& sourceDosPath, const std::string& destinationDosPath);

// Puts a finished (closed) temporary in place by one atomic rename to
// exactly the spelling that `finalDosPath` gives its last component. Only
// an entry of that spelling is replaced; entries that DOS would see as the
// same name under other spellings stay as they are (unlike
// replaceWithTemporary). A read-only file or a directory of that spelling
// fails with AccessDenied and leaves both files. The caller removes the
// temporary on failure. 0 or an errno.
int replaceExactSpellingWithTemporary(const std::string& tempDosPath, const std::string& finalDosPath);

}  // namespace dos

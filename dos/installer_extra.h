// Two host services the kit installer needs beyond the DOS layer: which
// mapped drive the installer itself was started from (its default source
// drive), and carrying a file's host permission to execute over to a copy,
// so that programs installed from the kit's diskettes can be run.
#pragma once

#include <string>

namespace dos {

// The drive letter whose mapped directory (HLM_DRIVE_x) holds the running
// program; `fallback` when none does.
char programDrive(char fallback);

// Gives the destination the execute permissions of the source (both DOS
// paths). 0 or an errno; nothing changes for a source without them.
int copyExecutePermission(const std::string& sourceDosPath, const std::string& destinationDosPath);

}  // namespace dos

/* The host libraries hlmrun stands in for. Their functions and data objects
 * come from the host library table (library, name, address); the libraries'
 * module names are those a definition file's MODULE line gives them
 * (CoreLib, Numerix, ...), compared case-blind like the server's file names. */
#include <string.h>
#include <strings.h>

#include "hlmrun.h"
#include "hostlib.h"

/* Every library the kit has an import list for counts, also one a module
 * names in its auto-load list without importing anything from it. */
int isHostLibrary(const struct Name* name) {
    for (unsigned i = 0; i < hlm_host_library_count; ++i)
        if (nameIsCaseBlind(name, hlm_host_libraries[i])) return 1;
    return 0;
}

void setExitHandler(void (*handler)(int status)) { hlmrun_exit_handler = handler; }

void* hostSymbol(const char* library, const struct Name* name) {
    for (unsigned i = 0; i < hlm_host_symbol_count; ++i) {
        const struct hlm_host_symbol* symbol = &hlm_host_symbols[i];
        if (library && strcasecmp(library, symbol->library) != 0) continue;
        if (nameIs(name, symbol->name)) return symbol->address;
    }
    return NULL;
}

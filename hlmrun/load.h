/* load.c: the modules in this process, in load order (every module after
 * the auto-load modules it names). */
#ifndef HLMRUN_LOAD_H
#define HLMRUN_LOAD_H

#include "hlmrun.h"

extern struct Loaded** loadedModules;
extern size_t loadedCount;
extern int verbose;

/* --path DIRS (may be NULL), then HLM_PATH, then each module's directory. */
void setSearchPath(const char* option);
/* Loads the module at `path` and its auto-load modules; `mapPath` (may be
 * NULL) is its map file when not NAME.MAP beside it. */
struct Loaded* loadModule(const char* path, const char* mapPath);
/* The address of export `name`, or NULL; *inCode tells its image. */
void* exportedAddress(const struct Loaded* loaded, const struct Name* name, int* inCode);

#endif

/* The host library table hlmrun binds imports to, when the build has no
 * generated table: one entry per function or data object a module may
 * import, with the library that offers it. */
#ifndef HLMRUN_FALLBACK_HOSTLIB_H
#define HLMRUN_FALLBACK_HOSTLIB_H

struct hlm_host_symbol {
    const char *library;  /* CORELIB, NUMERIX, ... */
    const char *name;
    void *address;
};

extern const struct hlm_host_symbol hlm_host_symbols[];
extern const unsigned hlm_host_symbol_count;

/* Every host library, also those that export nothing a module uses. */
extern const char *const hlm_host_libraries[];
extern const unsigned hlm_host_library_count;

/* Called by a module's exit(status) when set. */
extern void (*hlmrun_exit_handler)(int status);

#endif

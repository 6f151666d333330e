/* The host library as hlmrun sees it: the table of every name a module may
 * import from the host's libraries, written by the build from
 * runtime/hostlib.tsv into hostlib_bindings.c, and the hooks of hlmrun's own
 * host functions (the hlmrun_<name> entries of the table, in this folder).
 * C for gcc -m32; includes no library header. */
#ifndef HLM_HOSTLIB_H
#define HLM_HOSTLIB_H

#ifdef __cplusplus
extern "C" {
#endif

/* One imported name: its library (as the table names it, "CORELIB" ...),
 * the name and the address it binds to (a function or a data object). */
struct hlm_host_symbol {
    const char* library;
    const char* name;
    void* address;
};

extern const struct hlm_host_symbol hlm_host_symbols[];
extern const unsigned hlm_host_symbol_count;

/* Every host library, also those that export nothing a module uses. */
extern const char* const hlm_host_libraries[];
extern const unsigned hlm_host_library_count;

/* A module's exit(status) ends up here: when set, hlmrun's handler is called
 * (it may run the module's exit procedure and end the run as it likes); when
 * it is not set or returns, the standard streams are flushed and the process
 * ends with `status`. */
extern void (*hlmrun_exit_handler)(int status);

/* The data objects hlmrun shares with modules (CoreLib). */
extern int hlmrun_HostCounter;
extern char hlmrun_HostMessage[64];
extern int hlmrun_HostVersion;
extern int hlmrun_ScreenHandle;

#ifdef __cplusplus
}
#endif

#endif

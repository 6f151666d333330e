/* The kit's compiler helpers under kit_ names, compiled with HLMRT.OBJ's own
 * flags, for helpers_check.c to compare with the host compiler's. */
#define HLMRT_NAME(name) kit_##name
#include "hlmrt.c"

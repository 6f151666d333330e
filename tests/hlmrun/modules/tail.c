/* Linked last: its uninitialised object sits in a segment of its own name,
 * the last data segment of the module, where the linker puts _end. */
#include "module.h"

char tailObject[16] __attribute__((section(".bss.tail")));

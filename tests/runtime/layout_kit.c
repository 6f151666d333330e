/* The layout items (layout_items.h) as the kit's headers give them. */
#include <berknet.h>
#include <errno.h>
#include <limits.h>
#include <math.h>
#include <setjmp.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <halvern/dirsvc.h>

/* One word of an fd_set in which only `fd` is set. */
static unsigned long fdSetWord(int fd, int word) {
    fd_set set;
    unsigned long words[sizeof set / sizeof(unsigned long)];
    FD_ZERO(&set);
    FD_SET(fd, &set);
    memcpy(words, &set, sizeof words);
    return words[word];
}

void kitLayout(unsigned long long* out) {
#define ITEM(x) *out++ = (unsigned long long)(x);
#include "layout_items.h"
}

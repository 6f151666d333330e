/* The layout items (layout_items.h) as the host's C library headers give
 * them, compared with the kit's (layout_kit.c): one line per difference,
 * exit 1 when there is one. */
#define _DEFAULT_SOURCE
#include <arpa/inet.h>
#include <dirent.h>
#include <errno.h>
#include <limits.h>
#include <math.h>
#include <setjmp.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <time.h>

/* Copying the set into an array of longs lets the layout items see which word and bit stand for a
   descriptor without naming the set's private members. `word` must be below the array's length. */
static unsigned long fdSetWord(int fd, int word) {
    fd_set set;
    unsigned long words[sizeof set / sizeof(unsigned long)];
    FD_ZERO(&set);
    FD_SET(fd, &set);
    memcpy(words, &set, sizeof words);
    return words[word];
}

/* Expanded from the same list in the same order as the values, so names[i] describes host[i] and
   kit[i]. */
static const char* const names[] = {
#define ITEM(x) #x,
#include "layout_items.h"
#undef ITEM
};
#define COUNT (sizeof names / sizeof names[0])

void kitLayout(unsigned long long* out);

int main(void) {
    unsigned long long host[COUNT], kit[COUNT + 1];
    unsigned long long* out = host;
#define ITEM(x) *out++ = (unsigned long long)(x);
#include "layout_items.h"
    /* A marker behind the last item: kitLayout is given no count, so an extra item in its
       expansion overwrites this slot, which the check after the loop detects. */
    kit[COUNT] = 0x5AFE;
    kitLayout(kit);
    int differences = 0;
    for (unsigned i = 0; i < COUNT; ++i)
        if (kit[i] != host[i]) {
            printf("%s: kit %llu, host %llu\n", names[i], kit[i], host[i]);
            ++differences;
        }
    if (kit[COUNT] != 0x5AFE) {
        printf("the kit's list is longer\n");
        ++differences;
    }
    return differences ? 1 : 0;
}

/* A module whose arithmetic needs the compiler helpers: 64-bit division and
 * remainder of both signs, a struct copy and a zeroed array big enough to
 * become memcpy and memset calls, and memcmp. It prints its results, which
 * the test compares with the same source built as a host program. The
 * operands come from the command line, so nothing is folded at compile
 * time. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

struct Table {
    int64_t values[256];
};

static struct Table first, second;

int main(int argc, char** argv) {
    if (argc < 3) return 1;
    int64_t n = strtoll(argv[1], NULL, 0);
    int64_t d = strtoll(argv[2], NULL, 0);
    uint64_t un = (uint64_t)n, ud = (uint64_t)d;
    printf("%lld %lld %llu %llu\n", (long long)(n / d), (long long)(n % d), (unsigned long long)(un / ud),
           (unsigned long long)(un % ud));
    int64_t q = n / d, r = n % d;
    printf("%lld %lld\n", (long long)q, (long long)r);
    for (int i = 0; i < 256; ++i) first.values[i] = n / (i + 1) + (int64_t)(un % (uint64_t)(i + 2));
    second = first;
    char zeroed[1024] = {0};
    zeroed[argc] = 1;
    printf("%lld %d %d\n", (long long)second.values[255], memcmp(&first, &second, sizeof first) == 0,
           zeroed[0] + zeroed[argc] + zeroed[1023]);
    return 0;
}

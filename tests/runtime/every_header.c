/* A module source that includes every kit header and calls across them, as
 * a user's module would: the test compiles it with -nostdinc against the
 * kit's headers and checks that every name the object leaves undefined is
 * provided by an import list, PRELUDE.OBJ or HLMRT.OBJ. It also holds the
 * constructs that make the compilers call their helpers (64-bit division,
 * big struct copies, zeroed arrays, bit counts, integer powers). */
#include <assert.h>
#include <berknet.h>
#include <ctype.h>
#include <errno.h>
#include <limits.h>
#include <math.h>
#include <setjmp.h>
#include <stdarg.h>
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <halvern/corelib.h>
#include <halvern/dirsvc.h>
#include <halvern/scrkit.h>
#include <halvern/serio.h>
#include <halvern/tranz.h>

/* 712 bytes, 200 for the name and 64 times 8 for the values, with no padding since 200 is a
   multiple of 8. The size matters: it makes a copy by value big enough to tempt a compiler into a
   helper call. */
struct Record {
    char name[200];
    int64_t values[64];
};

static struct Record saved;

/* Shared by qsort and bsearch in main, which must agree on the order. The subtraction needs values
   whose difference fits an int, as main's 0 to 9 do. */
static int byValue(const void* a, const void* b) { return *(const int*)a - *(const int*)b; }

/* Formats into a fixed line, where vsnprintf cuts longer text to 127 characters and the
   terminator, then sends it to stderr and a single mark to stdout. */
static void report(const char* format, ...) {
    char line[128];
    va_list args;
    va_start(args, format);
    vsnprintf(line, sizeof line, format, args);
    va_end(args);
    fputs(line, stderr);
    fprintf(stderr, "%s", "\n");
    fprintf(stdout, "%c", '!');
}

/* Truncates toward zero and gives the rest the sign of a: -7 by 2 is -3, rest -1. b must not be 0;
   main passes argc + 1. */
int64_t divide(int64_t a, int64_t b, int64_t* rest) {
    *rest = a % b;
    return a / b;
}

uint64_t divideUnsigned(uint64_t a, uint64_t b, uint64_t* rest) {
    *rest = a % b;
    return a / b;
}

int bits(uint64_t v, int32_t s) {
    /* The | 1 keeps the argument of ctzll nonzero, since the builtin has no defined result for 0;
       that term is then 0. For v = 5 and s = 1 the sum is 2 + 2 + 0 + 1 + 30 + 60 = 95. */
    return __builtin_popcountll(v) + __builtin_popcount((unsigned)v) + __builtin_ctzll(v | 1) +
           __builtin_ffsll((long long)v) + __builtin_clrsb(s) + __builtin_clrsbll((long long)v);
}

/* Integer powers of the three floating types: a helper call each. */
long double powers(float f, double d, long double x, int n) {
    /* A negative n gives reciprocals: main passes argc - 3, so with argc 2 each term is 2 to the
       power -1 and the sum is 1.5. */
    return __builtin_powif(f, n) + __builtin_powi(d, n) + __builtin_powil(x, n);
}

static jmp_buf escape;

/* Does not return: values up to 3 go back to the setjmp in main, larger ones end the process. The
   jump is valid only while main, which filled escape, is still running. */
static void leave(int value) {
    if (value > 3) abort();
    longjmp(escape, value);
}

struct Record copyOut(void) {
    return saved;
}

static int serve(unsigned short port) {
    int s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s < 0) return errno;
    int on = 1;
    setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    struct sockaddr_in address;
    memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(s, (struct sockaddr*)&address, sizeof address) != 0 || listen(s, 4) != 0) {
        close(s);
        return -1;
    }
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(s, &readable);
    /* Zero seconds and 1000 microseconds, so select waits at most a millisecond for a client. */
    struct timeval wait = {0, 1000};
    if (select(s + 1, &readable, NULL, NULL, &wait) > 0 && FD_ISSET(s, &readable)) {
        socklen_t length = sizeof address;
        int c = accept(s, (struct sockaddr*)&address, &length);
        char buffer[64];
        ssize_t got = recv(c, buffer, sizeof buffer, 0);
        if (got > 0) send(c, buffer, (size_t)got, 0);
        printf("%s %u\n", inet_ntoa(address.sin_addr), ntohs(address.sin_port));
        close(c);
    }
    struct hostent* host = gethostbyname("localhost");
    if (host) report("%s %d", host->h_name, host->h_length);
    shutdown(s, SHUT_RDWR);
    return close(s) + (int)inet_addr("127.0.0.1") + TranzWaitReadable(s, 0) + TranzSetBlocking(s, 1);
}

int main(int argc, char** argv) {
    char text[256] = {0};
    int numbers[16] = {5, 3, 9, 1};
    double x = argc > 1 ? atof(argv[1]) : 2.0;
    int64_t big = argc > 2 ? strtoll(argv[2], NULL, 10) : INT64_MAX;
    /* Unsigned, so the product wraps modulo 2^64 instead of overflowing: the default INT64_MAX
       times 3 becomes 2^63 - 3. */
    uint64_t ubig = (uint64_t)big * 3u;
    int64_t rest;
    uint64_t urest;

    printf("%lld %llu\n", (long long)divide(big, argc + 1, &rest), (unsigned long long)divideUnsigned(ubig, 7, &urest));
    printf("%d\n", bits(ubig, argc));
    assert(argc > 0);
    /* The first return is 0 and calls leave; the second carries argc, which the assert above keeps
       nonzero, so the test fails and main goes on. Locals set earlier keep their values because
       nothing changes them between setjmp and the jump. */
    if (setjmp(escape) == 0) leave(argc);
    printf("%.3Lf\n", powers((float)argc, argc, argc, argc - 3));
    printf("%.3f %.3f %.3f %.3f\n", sqrt(x), pow(x, 3.5), sin(x) + cos(x), atan2(x, 1.0));
    printf("%.3f %.3f %.3f %.3f %.3f\n", floor(x), ceil(x), fabs(-x), fmod(x, 0.7), log10(x) + log(x) + exp(x));
    printf("%d\n", isnan(x) || isinf(x) ? 1 : 0);
    float f = (float)x;
    printf("%.3f %.3f %lld %.3f\n", (double)(float)sqrt((double)f), pow(2.0, x), llround(x), (double)roundf(f));
    puts("plain text");
    putchar('x');
    snprintf(text, sizeof text, "%d-%s", argc, argv[0]);
    char other[300];
    sprintf(other, "%s", text);
    /* Offset 200 leaves 56 bytes, enough for the 8 that "copied!" and its terminator take. */
    strcpy(text + 200, "copied");
    strcat(text + 200, "!");
    printf("%zu %d %s\n", strlen(text), strcmp(text, other), strchr(text, '-'));
    if (strncmp(text, "x", 1) == 0 || strstr(text, "zz") || memcmp(text, other, 4)) report("%s", "differs");
    /* Source and destination overlap by nine bytes, which memmove allows and memcpy does not. */
    memmove(text + 1, text, 10);
    qsort(numbers, 4, sizeof numbers[0], byValue);
    int key = 5;
    /* Relies on the qsort above: the same four elements, now 1, 3, 5, 9, and the same comparison. */
    int* found = bsearch(&key, numbers, 4, sizeof numbers[0], byValue);
    char* copy = malloc(32);
    char* zeroed = calloc(4, 8);
    copy = realloc(copy, 64);
    free(copy);
    free(zeroed);
    int parsed = atoi("42") + (int)atol("7") + (int)strtol("ff", NULL, 16) + (int)strtoul("10", NULL, 2);
    int scanned = 0;
    /* Replaces the sum just stored in parsed with 12 and sets scanned to 34. */
    sscanf("12 34", "%d %d", &parsed, &scanned);
    srand((unsigned)time(NULL));
    /* The unwrapped character tests promise only some nonzero value, so the total may differ
       between C libraries even apart from rand. */
    parsed += rand() % 10 + abs(-3) + (int)labs(-4L) + (isdigit('7') ? 1 : 0) + (isalpha('q') ? 1 : 0) + toupper('a') +
              tolower('B') + isspace(' ') + isxdigit('f') + isupper('Q') + islower('q');
    const char* home = getenv("HOME");
    clock_t started = clock();
    time_t now = time(NULL);
    struct tm* fields = localtime(&now);
    strftime(text, sizeof text, "%Y", fields);
    saved = copyOut();
    saved.values[3] = big;
    struct Record local = saved;
    printf("%d %d %s %ld %d %lld\n", parsed, found ? *found : -1, home ? home : "-", (long)started, scanned,
           (long long)local.values[3]);
    OutputToScreen(ScreenHandle, HostMessage);
    HostCounter += HostVersion;
    ScreenClear(ScreenHandle);
    ScreenSetCursor(ScreenHandle, 1, 2);
    ScreenWrite(ScreenHandle, "at the cursor");
    char where[128];
    if (getcwd(where, sizeof where)) {
        DIR* directory = opendir(where);
        if (directory) {
            struct dirent* entry;
            while ((entry = readdir(directory)) != NULL) HostCounter += entry->d_type == DT_DIR;
            closedir(directory);
        }
    }
    int port = SerialOpen("/dev/null", 9600);
    if (port >= 0) {
        SerialWrite(port, "x", 1);
        SerialRead(port, where, 1);
        SerialClose(port);
    }
    fflush(stdout);
    if (argc > 5) exit(serve((unsigned short)argc));
    /* The last two terms each add 1 to the exit status if a byte is not 8 bits or size_t is not 32
       bits wide. */
    return atexit(NULL) + (errno == EINTR) + (CHAR_BIT == 8 ? 0 : 1) + (int)(SIZE_MAX == UINT32_MAX ? 0 : 1);
}

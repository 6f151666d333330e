/* Compares the kit's compiler helpers (runtime/hlmrt.c, compiled under kit_
 * names with HLMRT.OBJ's flags: helpers_renamed.c) with the host compiler's own support library on edge values:
 * every pair of a table of 64-bit values for division and remainder, every
 * value for the bit counts, and the block routines on overlapping and
 * unaligned blocks. Prints each difference and exits 1 when there was one.
 * A 32-bit host program: gcc -m32. */
#include <setjmp.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

/* The checks hand the same operands to a kit_ helper and to the host compiler's counterpart,
   reached through an operator, a builtin or a C library call, and compare the results. Division by
   zero has no such counterpart and is expected to raise SIGFPE instead. Mismatches add to the
   shared failures counter, which main reads last to choose the exit status. Noinline functions and
   volatile variables keep the compiler from working out reference results itself. */
typedef unsigned long long u64;
typedef long long s64;
void* kit_memcpy(void* to, const void* from, size_t count);
void* kit_memmove(void* to, const void* from, size_t count);
void* kit_memset(void* to, int c, size_t count);
int kit_memcmp(const void* a, const void* b, size_t count);
int kit_bcmp(const void* a, const void* b, size_t count);
u64 kit___udivmoddi4(u64 n, u64 d, u64* remainder);
u64 kit___udivdi3(u64 n, u64 d);
u64 kit___umoddi3(u64 n, u64 d);
s64 kit___divmoddi4(s64 n, s64 d, s64* remainder);
s64 kit___divdi3(s64 n, s64 d);
s64 kit___moddi3(s64 n, s64 d);
int kit___popcountsi2(unsigned x);
int kit___popcountdi2(u64 x);
int kit___clzdi2(u64 x);
int kit___ctzdi2(u64 x);
int kit___ffsdi2(s64 x);
int kit___clrsbsi2(int x);
int kit___clrsbdi2(s64 x);
float kit___powisf2(float x, int m);
double kit___powidf2(double x, int m);
long double kit___powixf2(long double x, int m);

static int failures;

/* On a mismatch got and want are evaluated a second time for the message, so both must be
   repeatable without changing the outcome. An int result of -1 prints widened, as
   0xffffffffffffffff. */
#define EXPECT(what, got, want, fmt, ...)                                                                      \
    do {                                                                                                       \
        if ((got) != (want)) {                                                                                 \
            printf("%s(" fmt "): kit 0x%llx, compiler 0x%llx\n", what, __VA_ARGS__, (unsigned long long)(got), \
                   (unsigned long long)(want));                                                                \
            ++failures;                                                                                        \
        }                                                                                                      \
    } while (0)

/* The operands: zero and one, both signs, the extremes, powers of two and
 * their neighbours on both sides of 2^32, and values that make the quotient
 * estimate of a divisor above 2^32 land one too high. */
static const uint64_t values[] = {
    0,
    1,
    2,
    3,
    7,
    10,
    0xFF,
    0xFFFF,
    0x7FFFFFFF,
    0x80000000,
    0x80000001,
    0xFFFFFFFE,
    0xFFFFFFFF,
    0x100000000ULL,
    0x100000001ULL,
    0x1FFFFFFFFULL,
    0x123456789ULL,
    0xFFFFFFFF00000000ULL,
    0x00000001FFFFFFFFULL,
    0x8000000000000000ULL,
    0x8000000000000001ULL,
    0x7FFFFFFFFFFFFFFFULL,
    0xFFFFFFFFFFFFFFFFULL,
    0xFFFFFFFFFFFFFFFEULL,
    0xFFFFFFFF80000000ULL,
    0xFFFFFFFF7FFFFFFFULL,
    0x0000800000000000ULL,
    0x00007FFFFFFFFFFFULL,
    0x123456789ABCDEF0ULL,
    0xFEDCBA9876543210ULL,
    0x8000000080000000ULL,
    0x7FFFFFFF80000000ULL,
    0x00000003FFFFFFFDULL,
    0x0000000300000002ULL,
    0xFFFFFFFFFFFFFFF6ULL,
    0x8000000000000000ULL >> 1,
    1000000007ULL,
    1000000000000000000ULL,
};
#define VALUE_COUNT (sizeof values / sizeof values[0])

/* The compiler's own results, kept out of line so that they are computed by
 * its library at run time and not folded. */
__attribute__((noinline)) static uint64_t refUdiv(uint64_t a, uint64_t b) { return a / b; }
__attribute__((noinline)) static uint64_t refUmod(uint64_t a, uint64_t b) { return a % b; }
__attribute__((noinline)) static int64_t refSdiv(int64_t a, int64_t b) { return a / b; }
__attribute__((noinline)) static int64_t refSmod(int64_t a, int64_t b) { return a % b; }

static void checkDivision(void) {
    for (unsigned i = 0; i < VALUE_COUNT; ++i) {
        for (unsigned j = 0; j < VALUE_COUNT; ++j) {
            uint64_t a = values[i], b = values[j];
            if (b == 0) continue;
            uint64_t rest = 0;
            EXPECT("__udivdi3", kit___udivdi3(a, b), refUdiv(a, b), "0x%llx, 0x%llx", a, b);
            EXPECT("__umoddi3", kit___umoddi3(a, b), refUmod(a, b), "0x%llx, 0x%llx", a, b);
            /* This call fills rest, so it has to come before the next line, which compares the
               remainder it stored. */
            EXPECT("__udivmoddi4", kit___udivmoddi4(a, b, &rest), refUdiv(a, b), "0x%llx, 0x%llx", a, b);
            EXPECT("__udivmoddi4 remainder", rest, refUmod(a, b), "0x%llx, 0x%llx", a, b);
            /* The same bit patterns are read again as signed numbers: 0xFFFFFFFFFFFFFFF6 becomes
               -10, and divided by 3 it must give -3 with remainder -1. */
            int64_t sa = (int64_t)a, sb = (int64_t)b, srest = 0;
            /* INT64_MIN / -1 overflows in C; the helpers wrap. */
            int overflow = sa == INT64_MIN && sb == -1;
            /* The conditional evaluates only the chosen branch, so the reference functions never
               see the overflowing pair. For it the expected quotient is INT64_MIN again and the
               remainder 0. */
            int64_t q = overflow ? INT64_MIN : refSdiv(sa, sb), r = overflow ? 0 : refSmod(sa, sb);
            EXPECT("__divdi3", kit___divdi3(sa, sb), q, "%lld, %lld", sa, sb);
            EXPECT("__moddi3", kit___moddi3(sa, sb), r, "%lld, %lld", sa, sb);
            EXPECT("__divmoddi4", kit___divmoddi4(sa, sb, &srest), q, "%lld, %lld", sa, sb);
            EXPECT("__divmoddi4 remainder", srest, r, "%lld, %lld", sa, sb);
        }
    }
    /* A null remainder pointer is allowed. */
    EXPECT("__udivmoddi4 without remainder", kit___udivmoddi4(100, 7, 0), 14, "%d", 100);
}

static sigjmp_buf trapped;
/* Leaves the handler by a jump, since returning from it would go back to the faulting divide. The
   signal number becomes sigsetjmp's second return value, so SIGFPE there means the trap happened. */
static void onTrap(int signal) { siglongjmp(trapped, signal); }

/* Division by zero traps as the processor's divide does. */
static void checkZeroDivisorTraps(void) {
    static const uint64_t dividends[] = {0, 1, 0x100000000ULL, UINT64_MAX};
    signal(SIGFPE, onTrap);
    for (unsigned i = 0; i < sizeof dividends / sizeof dividends[0]; ++i) {
        /* Volatile hides the zero from the optimizer, so the helper receives it at run time. */
        volatile uint64_t zero = 0;
        /* The second argument saves the signal mask. SIGFPE is blocked while its handler runs, and
           unless the jump restores the mask it stays blocked, so the next dividend's trap would
           end the program instead of reaching onTrap. */
        int got = sigsetjmp(trapped, 1);
        if (got == 0) {
            volatile uint64_t q = kit___udivdi3(dividends[i], zero);
            (void)q;
        }
        if (got != SIGFPE) {
            printf("__udivdi3(0x%llx, 0) did not trap\n", (unsigned long long)dividends[i]);
            ++failures;
        }
    }
    /* A later SIGFPE must not jump into this function's finished frame. */
    signal(SIGFPE, SIG_DFL);
}

static void checkBitCounts(void) {
    for (unsigned i = 0; i < VALUE_COUNT; ++i) {
        volatile uint64_t v = values[i];
        uint64_t x = v;
        EXPECT("__popcountdi2", kit___popcountdi2(x), __builtin_popcountll(x), "0x%llx", x);
        EXPECT("__popcountsi2", kit___popcountsi2((uint32_t)x), __builtin_popcount((uint32_t)x), "0x%llx", x);
        EXPECT("__ffsdi2", kit___ffsdi2((int64_t)x), __builtin_ffsll((int64_t)x), "0x%llx", x);
        EXPECT("__clrsbdi2", kit___clrsbdi2((int64_t)x), __builtin_clrsbll((int64_t)x), "0x%llx", x);
        EXPECT("__clrsbsi2", kit___clrsbsi2((int32_t)x), __builtin_clrsb((int32_t)x), "0x%llx", x);
        /* The compiler's leading and trailing zero counts are undefined for 0; the other counts
           are defined there, ffs giving 0. */
        if (x != 0) {
            EXPECT("__clzdi2", kit___clzdi2(x), __builtin_clzll(x), "0x%llx", x);
            EXPECT("__ctzdi2", kit___ctzdi2(x), __builtin_ctzll(x), "0x%llx", x);
        }
    }
}

__attribute__((noinline)) static float refPowif(float x, int n) { return __builtin_powif(x, n); }
__attribute__((noinline)) static double refPowi(double x, int n) { return __builtin_powi(x, n); }
__attribute__((noinline)) static long double refPowil(long double x, int n) { return __builtin_powil(x, n); }

/* Bit-equal results for every base and exponent, in each of the three
 * widths (long double compared on its 80 significant bits, not padding). */
static void checkPowers(void) {
    /* 3e38 still fits a float, but its square overflows to infinity. 1.1 and -0.3 have no exact
       binary form, so a different order of multiplications can show in the last bit. */
    static const double bases[] = {0.0, 1.0, -1.0, 2.0, -3.0, 0.5, 10.0, 1.1, -0.3, 3e38};
    /* INT32_MIN has no positive int counterpart, so a helper that takes the exponent's magnitude
       has to do it in unsigned arithmetic. */
    static const int exponents[] = {0, 1, 2, 3, 7, 10, -1, -2, -5, 31, -31, 1000, INT32_MIN, INT32_MAX};
    for (unsigned i = 0; i < sizeof bases / sizeof bases[0]; ++i)
        for (unsigned j = 0; j < sizeof exponents / sizeof exponents[0]; ++j) {
            double x = bases[i];
            int n = exponents[j];
            float gotF = kit___powisf2((float)x, n), wantF = refPowif((float)x, n);
            double gotD = kit___powidf2(x, n), wantD = refPowi(x, n);
            long double gotX = kit___powixf2(x, n), wantX = refPowil(x, n);
            /* Comparing bytes tells 0.0 from -0.0, which == would treat as equal, and lets
               identical NaNs match. */
            if (memcmp(&gotF, &wantF, sizeof gotF) != 0) {
                printf("__powisf2(%g, %d): kit %a, compiler %a\n", x, n, gotF, wantF);
                ++failures;
            }
            if (memcmp(&gotD, &wantD, sizeof gotD) != 0) {
                printf("__powidf2(%g, %d): kit %a, compiler %a\n", x, n, gotD, wantD);
                ++failures;
            }
            if (memcmp(&gotX, &wantX, 10) != 0) {
                printf("__powixf2(%g, %d): kit %La, compiler %La\n", x, n, gotX, wantX);
                ++failures;
            }
        }
}

/* memcmp promises just the sign of its result, so two correct versions may return different
   numbers; this reduces them to -1, 0 or 1. */
static int sign(int v) { return (v > 0) - (v < 0); }

/* The block routines against the host library's, on every start and
 * length up to 40 bytes of a small buffer, overlapping both ways. */
static void checkBlocks(void) {
    unsigned char pattern[64], kit[64], host[64];
    /* 37 is odd, so the 64 products differ modulo 256 and no two bytes of the pattern are equal. A
       copy from a wrong offset therefore shows. */
    for (unsigned i = 0; i < sizeof pattern; ++i) pattern[i] = (unsigned char)(i * 37 + 11);
    for (unsigned from = 0; from < 12; ++from)
        for (unsigned to = 0; to < 12; ++to)
            for (unsigned n = 0; n <= 40; n += 3) {
                memcpy(kit, pattern, sizeof kit);
                memcpy(host, pattern, sizeof host);
                /* The last byte touched is at most index 11 + 39 - 1 = 49, and the comparison
                   below covers all 64, so a write past the target range shows as well. */
                if (kit_memmove(kit + to, kit + from, n) != kit + to) ++failures;
                memmove(host + to, host + from, n);
                if (memcmp(kit, host, sizeof kit) != 0) {
                    printf("memmove(+%u, +%u, %u) differs\n", to, from, n);
                    ++failures;
                }
                /* memcpy is defined for disjoint blocks only. With to 0 and from 11, a length of 9
                   passes since 9 <= 11, and 12 is skipped. */
                if (to + n <= from || from + n <= to) {
                    memcpy(kit, pattern, sizeof kit);
                    kit_memcpy(kit + to, kit + from, n);
                    memcpy(host, pattern, sizeof host);
                    memcpy(host + to, host + from, n);
                    if (memcmp(kit, host, sizeof kit) != 0) {
                        printf("memcpy(+%u, +%u, %u) differs\n", to, from, n);
                        ++failures;
                    }
                }
                memcpy(kit, pattern, sizeof kit);
                /* The fill value is converted to unsigned char, so 0x1A5 must store 0xA5. */
                kit_memset(kit + to, 0x1A5, n);
                memcpy(host, pattern, sizeof host);
                memset(host + to, 0x1A5, n);
                if (memcmp(kit, host, sizeof kit) != 0) {
                    printf("memset(+%u, %u) differs\n", to, n);
                    ++failures;
                }
            }
    /* The 0x80 and 0x7f pair checks that bytes compare as unsigned: 0x80 is the greater, though as
       a signed char it would be -128. */
    static const char* const texts[][2] = {
        {"abc", "abd"}, {"abd", "abc"}, {"same", "same"}, {"\x80", "\x7f"}, {"", ""}};
    for (unsigned i = 0; i < sizeof texts / sizeof texts[0]; ++i) {
        size_t n = strlen(texts[i][0]);
        EXPECT("memcmp", sign(kit_memcmp(texts[i][0], texts[i][1], n)), sign(memcmp(texts[i][0], texts[i][1], n)),
               "\"%s\", \"%s\"", texts[i][0], texts[i][1]);
        EXPECT("bcmp", kit_bcmp(texts[i][0], texts[i][1], n) != 0, memcmp(texts[i][0], texts[i][1], n) != 0,
               "\"%s\", \"%s\"", texts[i][0], texts[i][1]);
    }
}

int main(void) {
    checkDivision();
    checkZeroDivisorTraps();
    checkBitCounts();
    checkPowers();
    checkBlocks();
    if (failures) printf("%d differences\n", failures);
    /* The count itself would not do as a status: the parent sees only its low 8 bits, and 256
       failures would read as success. */
    return failures ? 1 : 0;
}

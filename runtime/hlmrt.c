/* The kit's helper object HLMRT.OBJ: the routines gcc and clang call from
 * i386 code for work the processor has no instruction for (64-bit division
 * and remainder, bit counts of 64-bit values, integer powers of float,
 * double and long double) and the block copies, fills and compares they
 * emit for struct copies, zeroed arrays and loops. Each behaves as the compiler's own support library does, so a
 * module gets the same results as a host program; a division by zero traps
 * (SIGFPE) as the processor's divide does.
 *
 * Compiled with gcc -m32 -ffreestanding -fno-builtin
 * -fno-tree-loop-distribute-patterns, so that no routine here is turned into
 * a call of itself: the 64-bit division is built on the 32-bit divl
 * instruction, the block routines on the string instructions, and nothing
 * divides 64-bit values with the C operators. The object references no
 * other name.
 *
 * HLMRT_NAME gives each routine its public name; a test program defines it
 * to give the routines other names, so that they can be compared with the
 * host compiler's own in one program. */
#ifndef HLMRT_NAME
#define HLMRT_NAME(name) name
#endif

typedef unsigned int u32;
typedef unsigned long long u64;
typedef long long s64;
typedef __SIZE_TYPE__ size_t;

/* ---- Blocks of memory ---- */

void* HLMRT_NAME(memcpy)(void* to, const void* from, size_t count) {
    void* d = to;
    const void* s = from;
    __asm__ volatile("cld\n\trep movsb" : "+D"(d), "+S"(s), "+c"(count) : : "memory", "cc");
    return to;
}

/* Copies forward unless the target starts inside the source, then backward
 * with the direction flag set (and cleared again, as the ABI wants it). */
void* HLMRT_NAME(memmove)(void* to, const void* from, size_t count) {
    unsigned char* d = to;
    const unsigned char* s = from;
    if (d <= s || d >= s + count) {
        __asm__ volatile("cld\n\trep movsb" : "+D"(d), "+S"(s), "+c"(count) : : "memory", "cc");
    } else if (count != 0) {
        d += count - 1;
        s += count - 1;
        __asm__ volatile("std\n\trep movsb\n\tcld" : "+D"(d), "+S"(s), "+c"(count) : : "memory", "cc");
    }
    return to;
}

void* HLMRT_NAME(memset)(void* to, int c, size_t count) {
    void* d = to;
    __asm__ volatile("cld\n\trep stosb" : "+D"(d), "+c"(count) : "a"(c) : "memory", "cc");
    return to;
}

int HLMRT_NAME(memcmp)(const void* a, const void* b, size_t count) {
    const unsigned char *p = a, *q = b;
    for (size_t i = 0; i < count; ++i)
        if (p[i] != q[i]) return p[i] < q[i] ? -1 : 1;
    return 0;
}

/* clang calls bcmp where only equality matters: 0 when equal. */
int HLMRT_NAME(bcmp)(const void* a, const void* b, size_t count) { return HLMRT_NAME(memcmp)(a, b, count); }

/* ---- 64-bit division ---- */

/* (high:low) / divisor by the processor's divl; the caller guarantees
 * high < divisor, so the quotient fits 32 bits. A zero divisor traps. */
static inline u32 divideWord(u32 high, u32 low, u32 divisor, u32* remainder) {
    u32 quotient, rest;
    __asm__("divl %4" : "=a"(quotient), "=d"(rest) : "a"(low), "d"(high), "rm"(divisor) : "cc");
    *remainder = rest;
    return quotient;
}

/* Unsigned 64-bit quotient and remainder. A divisor below 2^32 takes two
 * divl steps (the high word first). A larger divisor leaves a quotient
 * below 2^32: it is estimated from the divisor's normalised top word and
 * the dividend halved (so that divl cannot overflow), which is exact or one
 * too large, then corrected by one multiply and compare. */
static u64 divideUnsigned(u64 n, u64 d, u64* remainder) {
    u32 nHigh = (u32)(n >> 32), nLow = (u32)n;
    u32 dHigh = (u32)(d >> 32), dLow = (u32)d;
    if (dHigh == 0) {
        u32 qHigh = 0, rest = nHigh;
        if (nHigh >= dLow) qHigh = divideWord(0, nHigh, dLow, &rest);
        u32 qLow = divideWord(rest, nLow, dLow, &rest);
        *remainder = rest;
        return (u64)qHigh << 32 | qLow;
    }
    int shift = __builtin_clz(dHigh);
    u32 top = (u32)((d << shift) >> 32);
    u64 half = n >> 1;
    u32 unused;
    u32 estimate = divideWord((u32)(half >> 32), (u32)half, top, &unused);
    u64 q = ((u64)estimate << shift) >> 31;
    if (q != 0) --q;
    u64 rest = n - q * d;
    if (rest >= d) {
        ++q;
        rest -= d;
    }
    *remainder = rest;
    return q;
}

static u64 magnitude(s64 value) { return value < 0 ? 0 - (u64)value : (u64)value; }

u64 HLMRT_NAME(__udivmoddi4)(u64 n, u64 d, u64* remainder) {
    u64 rest;
    u64 q = divideUnsigned(n, d, &rest);
    if (remainder) *remainder = rest;
    return q;
}

u64 HLMRT_NAME(__udivdi3)(u64 n, u64 d) {
    u64 rest;
    return divideUnsigned(n, d, &rest);
}

u64 HLMRT_NAME(__umoddi3)(u64 n, u64 d) {
    u64 rest;
    divideUnsigned(n, d, &rest);
    return rest;
}

/* Signed division truncates toward zero; the remainder has the dividend's
 * sign. INT64_MIN / -1 wraps to INT64_MIN with remainder 0, as the
 * compiler's library gives it. */
s64 HLMRT_NAME(__divmoddi4)(s64 n, s64 d, s64* remainder) {
    u64 rest;
    u64 q = divideUnsigned(magnitude(n), magnitude(d), &rest);
    if ((n < 0) != (d < 0)) q = 0 - q;
    if (n < 0) rest = 0 - rest;
    if (remainder) *remainder = (s64)rest;
    return (s64)q;
}

s64 HLMRT_NAME(__divdi3)(s64 n, s64 d) {
    s64 rest;
    return HLMRT_NAME(__divmoddi4)(n, d, &rest);
}

s64 HLMRT_NAME(__moddi3)(s64 n, s64 d) {
    s64 rest;
    HLMRT_NAME(__divmoddi4)(n, d, &rest);
    return rest;
}

/* ---- Bit counts ---- */

int HLMRT_NAME(__popcountsi2)(u32 x) {
    x = x - ((x >> 1) & 0x55555555u);
    x = (x & 0x33333333u) + ((x >> 2) & 0x33333333u);
    x = (x + (x >> 4)) & 0x0F0F0F0Fu;
    return (int)((x * 0x01010101u) >> 24);
}

int HLMRT_NAME(__popcountdi2)(u64 x) {
    return HLMRT_NAME(__popcountsi2)((u32)x) + HLMRT_NAME(__popcountsi2)((u32)(x >> 32));
}

/* Leading and trailing zero bits of a non-zero value (zero is undefined,
 * as for the compiler's built-ins). */
int HLMRT_NAME(__clzdi2)(u64 x) {
    u32 high = (u32)(x >> 32);
    return high ? __builtin_clz(high) : 32 + __builtin_clz((u32)x);
}

int HLMRT_NAME(__ctzdi2)(u64 x) {
    u32 low = (u32)x;
    return low ? __builtin_ctz(low) : 32 + __builtin_ctz((u32)(x >> 32));
}

/* One more than the index of the lowest set bit; 0 for 0. */
int HLMRT_NAME(__ffsdi2)(s64 x) { return x == 0 ? 0 : HLMRT_NAME(__ctzdi2)((u64)x) + 1; }

/* The number of bits below the sign bit that equal it. */
int HLMRT_NAME(__clrsbsi2)(int x) {
    u32 v = x < 0 ? ~(u32)x : (u32)x;
    return v == 0 ? 31 : __builtin_clz(v) - 1;
}

int HLMRT_NAME(__clrsbdi2)(s64 x) {
    u64 v = x < 0 ? ~(u64)x : (u64)x;
    return v == 0 ? 63 : HLMRT_NAME(__clzdi2)(v) - 1;
}

/* ---- Integer powers ---- */

/* x to the power m by repeated squaring, in the compiler library's order of
 * multiplications, so results agree to the last bit: __powisf2 for float,
 * __powidf2 for double, __powixf2 for long double (the x87 80-bit type). */
#define INTEGER_POWER(TYPE, NAME)            \
    TYPE HLMRT_NAME(NAME)(TYPE x, int m) {   \
        u32 n = m < 0 ? 0 - (u32)m : (u32)m; \
        TYPE y = n % 2 ? x : 1;              \
        while (n >>= 1) {                    \
            x = x * x;                       \
            if (n % 2) y = y * x;            \
        }                                    \
        return m < 0 ? 1 / y : y;            \
    }

INTEGER_POWER(float, __powisf2)
INTEGER_POWER(double, __powidf2)
INTEGER_POWER(long double, __powixf2)

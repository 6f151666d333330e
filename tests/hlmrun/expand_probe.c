/* Runs hlmrun's expander (hlmrun/expand.c) on one file, for the test that
 * compares it with hlmunpack: expand_probe PACKED OUT writes the expanded
 * bytes, or prints "damaged: <reason>" and exits 1. */
#include <stdio.h>
#include <stdlib.h>

#include "hlmrun.h"

uint32_t readU32(const unsigned char* at) {
    return (uint32_t)at[0] | (uint32_t)at[1] << 8 | (uint32_t)at[2] << 16 | (uint32_t)at[3] << 24;
}

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    FILE* in = fopen(argv[1], "rb");
    if (!in) return 2;
    static unsigned char data[1 << 22];
    size_t size = fread(data, 1, sizeof data, in);
    fclose(in);
    char error[200];
    uint32_t expandedSize;
    unsigned char* out = expandPacked(data, size, &expandedSize, error, sizeof error);
    if (!out) {
        printf("damaged: %s\n", error);
        return 1;
    }
    FILE* file = fopen(argv[2], "wb");
    if (!file || fwrite(out, 1, expandedSize, file) != expandedSize || fclose(file) != 0) return 2;
    free(out);
    return 0;
}

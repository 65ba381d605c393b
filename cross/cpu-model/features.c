/* Prints what __builtin_cpu_supports answers for the features that cpu_model.c fills. Built twice
 * by compare.sh's test: with Zig against cpu_model.c, and with the host's gcc against libgcc. */
#include <stdio.h>

int main(void) {
    __builtin_cpu_init();
    printf("cmov=%d mmx=%d popcnt=%d sse=%d sse2=%d sse3=%d ssse3=%d sse4.1=%d sse4.2=%d avx=%d avx2=%d\n",
           !!__builtin_cpu_supports("cmov"), !!__builtin_cpu_supports("mmx"), !!__builtin_cpu_supports("popcnt"),
           !!__builtin_cpu_supports("sse"), !!__builtin_cpu_supports("sse2"), !!__builtin_cpu_supports("sse3"),
           !!__builtin_cpu_supports("ssse3"), !!__builtin_cpu_supports("sse4.1"), !!__builtin_cpu_supports("sse4.2"),
           !!__builtin_cpu_supports("avx"), !!__builtin_cpu_supports("avx2"));
    return 0;
}

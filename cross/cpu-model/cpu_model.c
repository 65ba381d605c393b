/* __builtin_cpu_init() and __builtin_cpu_supports() compile to a call of __cpu_indicator_init and
 * a test of a bit of __cpu_model.__cpu_features[0], both defined by the compiler's runtime
 * (libgcc, or LLVM's compiler-rt). Zig 0.11's compiler_rt defines neither, so the x86-64 libraries
 * built with Zig link this file. It fills the features of the first word whose CPUID bits and OS
 * support are known (CMOV to AVX2, in the runtime's own bit order); the bits of any other feature
 * stay clear, which a caller reads as "not supported". Hidden: nothing here leaves the library. */
#include <cpuid.h>

#define HIDDEN __attribute__((visibility("hidden")))

/* The layout that the compiler's code reads. */
struct __processor_model {
    unsigned int __cpu_vendor;
    unsigned int __cpu_type;
    unsigned int __cpu_subtype;
    unsigned int __cpu_features[1];
};
HIDDEN struct __processor_model __cpu_model;

/* The runtime's numbering: enum ProcessorFeatures and enum ProcessorVendors. */
enum { F_CMOV, F_MMX, F_POPCNT, F_SSE, F_SSE2, F_SSE3, F_SSSE3, F_SSE4_1, F_SSE4_2, F_AVX, F_AVX2 };
enum { VENDOR_INTEL = 1, VENDOR_AMD, VENDOR_OTHER };

static unsigned int xcr0(void) {
    unsigned int eax, edx;
    __asm__ volatile("xgetbv" : "=a"(eax), "=d"(edx) : "c"(0));
    return eax;
}

/* Idempotent: every call computes the same words, written once each. Also run when the library is
 * loaded, before any of its functions can be called. */
HIDDEN __attribute__((constructor)) int __cpu_indicator_init(void) {
    unsigned int max, ebx, ecx, edx, eax;
    if (__cpu_model.__cpu_vendor) return 0;
    if (!__get_cpuid(0, &max, &ebx, &ecx, &edx)) {
        __cpu_model.__cpu_vendor = VENDOR_OTHER;
        return -1;
    }
    unsigned int vendor = ebx == signature_INTEL_ebx ? VENDOR_INTEL
                        : ebx == signature_AMD_ebx   ? VENDOR_AMD
                                                     : VENDOR_OTHER;
    unsigned int features = 0;
    if (max >= 1 && __get_cpuid(1, &eax, &ebx, &ecx, &edx)) {
        if (edx & bit_CMOV) features |= 1u << F_CMOV;
        if (edx & bit_MMX) features |= 1u << F_MMX;
        if (edx & bit_SSE) features |= 1u << F_SSE;
        if (edx & bit_SSE2) features |= 1u << F_SSE2;
        if (ecx & bit_SSE3) features |= 1u << F_SSE3;
        if (ecx & bit_SSSE3) features |= 1u << F_SSSE3;
        if (ecx & bit_SSE41) features |= 1u << F_SSE4_1;
        if (ecx & bit_SSE42) features |= 1u << F_SSE4_2;
        if (ecx & bit_POPCNT) features |= 1u << F_POPCNT;
        /* AVX needs the OS to save the YMM state too (XCR0 bits 1 and 2). */
        int avx_state = (ecx & bit_OSXSAVE) && (xcr0() & 6) == 6;
        if ((ecx & bit_AVX) && avx_state) features |= 1u << F_AVX;
        if (max >= 7 && avx_state && __get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) && (ebx & bit_AVX2))
            features |= 1u << F_AVX2;
    }
    __cpu_model.__cpu_features[0] = features;
    __cpu_model.__cpu_vendor = vendor;
    return 0;
}

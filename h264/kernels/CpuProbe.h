// What the processor, and its operating system, offer the SIMD kernels: the program's one processor probe,
// asked by the decoder's choice of kernel set and by the video renderer's pixel converter. Header-only, so
// that a room that links nothing of the decoder can ask it too. Off x86-64 every feature reads absent.
#pragma once

#if defined(__x86_64__)
#include <cpuid.h>
#endif

namespace h264 {

struct CpuFeatures {
    bool mmx = false;
    bool cmov = false;
    bool fxsrSse = false; // FXSR and SSE
    bool sse2 = false;
    bool sse3 = false;
    bool avx2 = false; // and the operating system keeps the 256-bit registers
};

inline CpuFeatures ProbeCpuFeatures() {
    CpuFeatures f;
#if defined(__x86_64__)
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (!__get_cpuid(0, &eax, &ebx, &ecx, &edx) || eax == 0)
        return f;
    const unsigned highestLeaf = eax;
    __get_cpuid(1, &eax, &ebx, &ecx, &edx);
    f.mmx = (edx >> 23 & 1) != 0;
    f.cmov = (edx >> 15 & 1) != 0;
    f.fxsrSse = (edx >> 24 & 1) != 0 && (edx >> 25 & 1) != 0;
    f.sse2 = (edx >> 26 & 1) != 0;
    f.sse3 = (ecx & 1) != 0;
    // AVX2 needs the processor's flag and the system's consent: OSXSAVE and AVX set, and XCR0 saving the
    // SSE and AVX state.
    if (highestLeaf >= 7 && (ecx >> 27 & 1) && (ecx >> 28 & 1)) {
        unsigned low = 0, high = 0;
        __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
        __cpuid_count(7, 0, eax, ebx, ecx, edx);
        f.avx2 = (low & 6) == 6 && (ebx >> 5 & 1) != 0;
    }
#endif
    return f;
}

// Probed once per module that asks.
inline const CpuFeatures& ProcessorFeatures() {
    static const CpuFeatures features = ProbeCpuFeatures();
    return features;
}

} // namespace h264

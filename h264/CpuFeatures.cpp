/*
 * Turns the probed features into a level and picks kernels from it: the portable set is filled
 * first, and from level 4 up the SSE2 set is filled over it.
 */
#include "h264/CpuFeatures.h"

#include "h264/kernels/CpuProbe.h"

namespace h264 {

unsigned CpuFeatureLevel() {
#if defined(__x86_64__)
    const CpuFeatures& f = ProcessorFeatures();
    const bool levels[] = {f.mmx, f.cmov, f.fxsrSse, f.sse2, f.sse3};
    unsigned level = 0;
    // Only the unbroken run from MMX counts: MMX and CMOV without FXSR/SSE give 2, even with SSE2
    // present.
    while (level < 5 && levels[level])
        ++level;
    return level;
#else
    return 2;
#endif
}

void SelectKernels(H264KernelTable& table, unsigned level) {
    FillPortableKernels(table);
#if defined(__x86_64__)
    if (level >= 4)
        FillSse2Kernels(table);
#endif
    (void)level;
}

const PictureMcKernels& SelectPictureKernels(unsigned level) {
#if defined(__x86_64__)
    if (level >= 4)
        return Sse2PictureMc;
#endif
    (void)level;
    return PortablePictureMc;
}

} // namespace h264

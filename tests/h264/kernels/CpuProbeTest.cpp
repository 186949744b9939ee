#include "h264/kernels/CpuProbe.h"

#include <gtest/gtest.h>

namespace {

// The compiler's own run-time feature test is the second opinion.
TEST(CpuProbeTest, AgreesWithTheCompilersFeatureTest) {
    const h264::CpuFeatures& f = h264::ProcessorFeatures();
#if defined(__x86_64__)
    __builtin_cpu_init();
    EXPECT_EQ(f.mmx, __builtin_cpu_supports("mmx") != 0);
    EXPECT_EQ(f.cmov, __builtin_cpu_supports("cmov") != 0);
    EXPECT_EQ(f.fxsrSse, __builtin_cpu_supports("sse") != 0);
    EXPECT_EQ(f.sse2, __builtin_cpu_supports("sse2") != 0);
    EXPECT_EQ(f.sse3, __builtin_cpu_supports("sse3") != 0);
    EXPECT_EQ(f.avx2, __builtin_cpu_supports("avx2") != 0);
    EXPECT_TRUE(f.sse2); // every x86-64 processor has it
#else
    EXPECT_FALSE(f.mmx || f.cmov || f.fxsrSse || f.sse2 || f.sse3 || f.avx2);
#endif
}

} // namespace

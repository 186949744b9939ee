// Single-kernel timings of both sets, entry by entry: bench_kernels [--benchmark_filter=qpel]
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <string>

#include "h264/kernels/KernelTable.h"

namespace h264 {
namespace {

// Inputs of every family, random but fixed, with residuals and thresholds of real streams.
struct Inputs {
    // Rows of 64 bytes, 32 of them; the movers, qpel and chroma benchmarks read it with a stride
    // of 64.
    alignas(16) uint8_t plane[64 * 32];
    // Two 64-byte rows passed as the two sides of an edge; the chroma benchmark uses the halves of
    // each row, at offsets 0 and 32.
    alignas(16) uint8_t edge[2][64];
    int16_t coefficients[16];
    LumaWorkBuffer luma;
    ChromaWorkBuffer cb, cr;
    LumaResidualBlock lumaResidual;
    ChromaResidualBlock cbResidual, crResidual;
    PredWeightTable weights{};
    CombineContext context{};

    Inputs() {
        // A fixed seed gives the same bytes on every run, so the portable and SSE2 timings of one
        // entry work on identical data.
        std::mt19937 rng(1);
        // Fills n bytes with values from 100 to 111 (rng() % 12 is 0 to 11), a narrow spread
        // around a flat level.
        const auto smooth = [&](uint8_t* p, int n) {
            for (int i = 0; i < n; ++i)
                p[i] = static_cast<uint8_t>(100 + rng() % 12);
        };
        smooth(plane, sizeof plane);
        smooth(&edge[0][0], sizeof edge);
        smooth(luma.bytes, LumaWorkBuffer::Size);
        smooth(cb.bytes, ChromaWorkBuffer::Size);
        smooth(cr.bytes, ChromaWorkBuffer::Size);
        for (auto& c : coefficients)
            c = static_cast<int16_t>(static_cast<int>(rng() % 400) - 200);
        // Luma gets 256 residual values and each chroma block 64; rng() % 40 - 20 keeps each
        // within -20 to 19, as rng() % 400 - 200 above keeps coefficients within -200 to 199.
        for (int16_t* r : {lumaResidual.values, cbResidual.values, crResidual.values})
            for (int i = 0; i < (r == lumaResidual.values ? 256 : 64); ++i)
                r[i] = static_cast<int16_t>(static_cast<int>(rng() % 40) - 20);
        for (int i = 292; i < 299; ++i)
            luma.bytes[i] = 1;
        // The residual, chroma and weight pointers point at members of this same object, so an
        // Inputs must not be copied or moved; the only one is the static in inputs().
        context = {47, {0, 0, 0, 0}, &lumaResidual, &cbResidual, &crResidual, &cb, &cr, &weights};
        weights.lumaLog2Denom = weights.chromaLog2Denom = 5;
        for (auto& w : weights.list0)
            w = {40, 3, {30, 31}, {-2, 2}};
    }
};

Inputs& inputs() {
    // Built on first use and shared by every benchmark; kernels write into luma, cb and cr, so
    // each iteration starts from what earlier ones left there.
    static Inputs in;
    return in;
}

H264KernelTable set(bool simd) {
    H264KernelTable table;
    // The SSE2 set starts as the portable set, so any entry FillSse2Kernels leaves untouched is
    // timed with the portable kernel under the /sse2 name.
    FillPortableKernels(table);
    if (simd)
        FillSse2Kernels(table);
    return table;
}

// Registers name once per set with /portable or /sse2 appended; each benchmark captures its own
// copy of the table and of body.
template <typename Body> void add(const std::string& name, Body body) {
    for (bool simd : {false, true}) {
        const H264KernelTable k = set(simd);
        benchmark::RegisterBenchmark((name + (simd ? "/sse2" : "/portable")).c_str(),
                                     [k, body](benchmark::State& state) {
                                         Inputs& in = inputs();
                                         for (auto _ : state) {
                                             body(k, in);
                                             // Makes the compiler treat memory as written after
                                             // each call, so the kernel's stores are not optimized
                                             // away.
                                             benchmark::ClobberMemory();
                                         }
                                     });
    }
}

void registerAll() {
    add("transform", [](const H264KernelTable& k, Inputs& in) {
        alignas(16) int16_t out[32];
        k.inverseTransform4x4(in.coefficients, out);
        benchmark::DoNotOptimize(out);
    });
    const uint8_t tc0[4] = {1, 2, 3, 4};
    add("deblock/luma_normal", [tc0](const H264KernelTable& k, Inputs& in) {
        k.filterLumaEdgeNormal(in.edge[0], in.edge[1], 0x28282828, 8, tc0);
    });
    add("deblock/luma_strong", [](const H264KernelTable& k, Inputs& in) {
        k.filterLumaEdgeStrong(in.edge[0], in.edge[1], 0x28282828, 8);
    });
    add("deblock/chroma_normal", [tc0](const H264KernelTable& k, Inputs& in) {
        k.filterChromaEdgesNormal(in.edge[0], in.edge[0] + 32, in.edge[1], in.edge[1] + 32, 0x28282828, 8,
                                  tc0, 8);
    });
    add("movers/store_luma",
        [](const H264KernelTable& k, Inputs& in) { k.storeLumaMacroblock(in.plane, &in.luma, 64); });
    add("movers/gather_columns", [](const H264KernelTable& k, Inputs& in) {
        alignas(16) uint8_t out[64];
        k.gatherEdgeColumns(in.plane, in.plane + 8 * 64, out, 64);
        benchmark::DoNotOptimize(out);
    });
    for (int mode = 0; mode < 9; ++mode)
        add("intra4x4/" + std::to_string(mode), [mode](const H264KernelTable& k, Inputs& in) {
            // One iteration predicts all 16 blocks with the same mode.
            for (int block = 0; block < 16; ++block)
                (*k.intra4x4)[mode](block, &in.luma, &in.lumaResidual, 15);
        });
    for (int mode = 0; mode < 4; ++mode) {
        add("intra16x16/" + std::to_string(mode), [mode](const H264KernelTable& k, Inputs& in) {
            (*k.intra16x16)[mode](&in.luma, &in.lumaResidual);
        });
        add("intra_chroma/" + std::to_string(mode), [mode](const H264KernelTable& k, Inputs& in) {
            (*k.intraChroma)[mode](&in.luma, &in.cb, &in.cr, &in.cbResidual, &in.crResidual, 1);
        });
    }
    // Pointers to members pick which qpel array a benchmark uses; k.*table reads that member from
    // the captured table, and the result is dereferenced and indexed.
    const std::pair<const char*, const LumaQpelKernels * H264KernelTable::*> shapes[] = {
        {"4x4", &H264KernelTable::lumaQpel4x4},
        {"4x8", &H264KernelTable::lumaQpel4x8},
        {"8x16", &H264KernelTable::lumaQpel8x16}};
    // Three shapes times 16 indexes give 48 names, 96 benchmarks over both sets, such as
    // qpel4x8/5.
    for (auto [name, table] : shapes)
        for (int index = 0; index < 16; ++index)
            add(std::string("qpel") + name + "/" + std::to_string(index),
                [table, index](const H264KernelTable& k, Inputs& in) {
                    InterPredBlock block{};
                    // Starting three bytes into the plane leaves three bytes of the row to the
                    // left of the block.
                    block.lumaSource = in.plane + 3;
                    block.lumaStride = 64;
                    block.lumaDestination = in.luma.bytes;
                    (*(k.*table))[index](&block);
                });
    for (int width : {4, 8})
        for (int kase = 0; kase < 4; ++kase)
            add("chroma_mc" + std::to_string(width) + "/" + std::to_string(kase),
                [width, kase](const H264KernelTable& k, Inputs& in) {
                    InterPredBlock block{};
                    block.cbSource = in.plane;
                    block.crSource = in.plane + 16;
                    block.chromaStride = 64;
                    // Bit 0 of kase sets the horizontal fraction and bit 1 the vertical one: kase
                    // 0 has none, 1 only x = 3, 2 only y = 5, 3 both; kase also picks the kernel
                    // entry.
                    block.xFracC = kase & 1 ? 3 : 0;
                    block.yFracC = kase & 2 ? 5 : 0;
                    block.cbDestination = in.cb.bytes;
                    block.crDestination = in.cr.bytes;
                    (*(width == 4 ? k.chromaMc4 : k.chromaMc8))[kase](&block);
                });
    for (int entry : {1, 5})
        add("combine/" + std::to_string(entry), [entry](const H264KernelTable& k, Inputs& in) {
            for (int q = 0; q < 4; ++q) {
                // Quarter q starts 64 * q bytes into luma; in chroma, q = 0, 1, 2, 3 gives offsets
                // 0, 4, 32, 36.
                const int chroma = (q / 2) * 32 + (q % 2) * 4;
                const CombineRequest request{in.luma.bytes + 64 * q, in.cb.bytes + chroma,
                                             in.cr.bytes + chroma, q};
                (*k.predCombine)[entry](&request, &in.context);
            }
        });
}

} // namespace
} // namespace h264

int main(int argc, char** argv) {
    h264::registerAll();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

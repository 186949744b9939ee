/*
 * Converts packed 4:2:2 rows to opaque 0xAARRGGBB pixels, using a portable kernel and SSE2 and
 * AVX2 kernels that do the same integer arithmetic, picks the fastest available set once, and
 * converts whole pictures row by row through it. OverlayRuns scales an overlay bitmap to one
 * picture size and stores, for each picture row, runs of its non-key colours. Prepare must run for
 * a size before BlendRow writes or blends those runs into converted rows of that size.
 */
#include "platform/dshow/VideoPixels.h"

#include "h264/kernels/CpuProbe.h"

#include <algorithm>
#include <cmath>

#if defined(__x86_64__) || defined(__SSE2__)
#include <emmintrin.h>
#define VELOQ_PIXELS_SSE2 1
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define VELOQ_PIXELS_AVX2 1
#endif

namespace platform::dshow {
namespace {

constexpr std::uint32_t kOpaque = 0xFF000000u;

std::uint32_t clampByte(int v) {
    return static_cast<std::uint32_t>(std::clamp(v, 0, 255));
}

std::uint32_t rgbOf(int y, int u, int v) {
    // Worked: Y 235 with U and V at 128 gives c = 298 * 219 + 128 = 65390 and d = e = 0, so each
    // channel is 65390 >> 8 = 255 (white); Y 16 gives c = 128 and black.
    const int c = 298 * (y - 16) + 128, d = u - 128, e = v - 128;
    return kOpaque | clampByte((c + 409 * e) >> 8) << 16 | clampByte((c - 100 * d - 208 * e) >> 8) << 8 |
           clampByte((c + 516 * d) >> 8);
}

// Byte offsets of Y0, U, Y1, V within a pixel pair.
template <int Y0, int U, int Y1, int V> void pairsPortable(const BYTE* row, std::uint32_t* rgb, int pairs) {
    // Both pixels of a pair share its U and V. Only width / 2 whole pairs are written, so an odd
    // last pixel is left as it was.
    for (int i = 0; i < pairs; ++i, row += 4, rgb += 2) {
        rgb[0] = rgbOf(row[Y0], row[U], row[V]);
        rgb[1] = rgbOf(row[Y1], row[U], row[V]);
    }
}

template <int Y0, int U, int Y1, int V> void rowPortable(const BYTE* row, std::uint32_t* rgb, int width) {
    pairsPortable<Y0, U, Y1, V>(row, rgb, width / 2);
}

#ifdef VELOQ_PIXELS_SSE2
// Eight pixels a step in 32-bit lanes (pmaddwd of a luma and a chroma word against their two
// coefficients), so every sum is exact and the packs clamp as the portable kernel does. ChromaFirst: UYVY.
template <bool ChromaFirst> void rowSse2(const BYTE* row, std::uint32_t* rgb, int width) {
    const __m128i zero = _mm_setzero_si128();
    // Each 32-bit lane holds a luma word and a chroma word; in YUY2 order the luma is the low
    // word, so the low word loses 16 and the high word 128, matching c, d and e. UYVY swaps them.
    const __m128i bias = ChromaFirst ? _mm_set1_epi32(0x00100080) : _mm_set1_epi32(0x00800010);
    const __m128i round = _mm_set1_epi32(128);
    // Each multiplier pairs with the word order of lumaAndV or lumaAndU: low word times 298 for
    // the luma, high word times the chroma factor, and pmaddwd adds the two products into one
    // 32-bit sum.
    const __m128i red = _mm_set1_epi32(409 << 16 | 298);
    const __m128i blue = _mm_set1_epi32(516 << 16 | 298);
    const __m128i greenU = _mm_set1_epi32(static_cast<int>(0xFF9Cu << 16 | 298)); // -100, 298
    // The luma factor is zero here because greenU has already added 298c to green.
    const __m128i greenV = _mm_set1_epi32(static_cast<int>(0xFF30u << 16));       // -208, 0
    const __m128i alpha = _mm_set1_epi8(static_cast<char>(0xFF));
    // Per 32-bit lane (one pixel): its luma word and the V (or U) word of its pair.
    const auto lumaAndV = [](__m128i words) {
        return ChromaFirst ? _mm_shufflehi_epi16(_mm_shufflelo_epi16(words, _MM_SHUFFLE(2, 3, 2, 1)),
                                                 _MM_SHUFFLE(2, 3, 2, 1))
                           : _mm_shufflehi_epi16(_mm_shufflelo_epi16(words, _MM_SHUFFLE(3, 2, 3, 0)),
                                                 _MM_SHUFFLE(3, 2, 3, 0));
    };
    const auto lumaAndU = [](__m128i words) {
        return ChromaFirst ? _mm_shufflehi_epi16(_mm_shufflelo_epi16(words, _MM_SHUFFLE(0, 3, 0, 1)),
                                                 _MM_SHUFFLE(0, 3, 0, 1))
                           : _mm_shufflehi_epi16(_mm_shufflelo_epi16(words, _MM_SHUFFLE(1, 2, 1, 0)),
                                                 _MM_SHUFFLE(1, 2, 1, 0));
    };
    const auto channels = [&](__m128i words, __m128i* r, __m128i* g, __m128i* b) {
        words = _mm_sub_epi16(words, bias);
        const __m128i yv = lumaAndV(words), yu = lumaAndU(words);
        *r = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(yv, red), round), 8);
        *b = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(yu, blue), round), 8);
        *g = _mm_srai_epi32(
            _mm_add_epi32(_mm_add_epi32(_mm_madd_epi16(yu, greenU), _mm_madd_epi16(yv, greenV)), round), 8);
    };
    // Whole groups of eight pixels go through SSE2. For example, width 22 gives 16 here and leaves
    // 3 pairs for the portable loop.
    const int wide = width & ~7;
    for (int x = 0; x < wide; x += 8) {
        // Two bytes per pixel, so pixel x starts at byte 2x and one 16-byte load holds eight
        // pixels.
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 2 * x));
        __m128i r0, g0, b0, r1, g1, b1;
        // Unpacking against zero widens the bytes of pixels 0-3 (low) and 4-7 (high) to words.
        channels(_mm_unpacklo_epi8(bytes, zero), &r0, &g0, &b0);
        channels(_mm_unpackhi_epi8(bytes, zero), &r1, &g1, &b1);
        // The signed pack saturates to 16 bits and the unsigned pack clamps to 0..255, as
        // clampByte does; the upper eight bytes come out as zero.
        const __m128i r8 = _mm_packus_epi16(_mm_packs_epi32(r0, r1), zero);
        const __m128i g8 = _mm_packus_epi16(_mm_packs_epi32(g0, g1), zero);
        const __m128i b8 = _mm_packus_epi16(_mm_packs_epi32(b0, b1), zero);
        // Interleaving B with G and R with 0xFF, then the two as word pairs, stores B, G, R, A per
        // pixel, which is 0xAARRGGBB in little-endian memory.
        const __m128i bg = _mm_unpacklo_epi8(b8, g8);
        const __m128i ra = _mm_unpacklo_epi8(r8, alpha);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(rgb + x), _mm_unpacklo_epi16(bg, ra));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(rgb + x + 4), _mm_unpackhi_epi16(bg, ra));
    }
    // The remaining 0 to 3 pairs use the portable loop, with the byte offsets of the same order.
    if (ChromaFirst)
        pairsPortable<1, 0, 3, 2>(row + 2 * wide, rgb + wide, (width - wide) / 2);
    else
        pairsPortable<0, 1, 2, 3>(row + 2 * wide, rgb + wide, (width - wide) / 2);
}
#endif

#ifdef VELOQ_PIXELS_AVX2
#define VELOQ_AVX2 __attribute__((target("avx2")))

// Per 32-bit lane (one pixel): its luma word and the V (or U) word of its pair, as in the SSE2 kernel.
template <bool ChromaFirst> VELOQ_AVX2 __m256i lumaAndV(__m256i words) {
    return ChromaFirst ? _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(words, _MM_SHUFFLE(2, 3, 2, 1)),
                                                _MM_SHUFFLE(2, 3, 2, 1))
                       : _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(words, _MM_SHUFFLE(3, 2, 3, 0)),
                                                _MM_SHUFFLE(3, 2, 3, 0));
}

template <bool ChromaFirst> VELOQ_AVX2 __m256i lumaAndU(__m256i words) {
    return ChromaFirst ? _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(words, _MM_SHUFFLE(0, 3, 0, 1)),
                                                _MM_SHUFFLE(0, 3, 0, 1))
                       : _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(words, _MM_SHUFFLE(1, 2, 1, 0)),
                                                _MM_SHUFFLE(1, 2, 1, 0));
}

// The red, green and blue of eight pixels (words of four pixel pairs), each 0..255 once packed.
template <bool ChromaFirst> VELOQ_AVX2 void channelsAvx2(__m256i words, __m256i* r, __m256i* g, __m256i* b) {
    const __m256i bias = ChromaFirst ? _mm256_set1_epi32(0x00100080) : _mm256_set1_epi32(0x00800010);
    const __m256i round = _mm256_set1_epi32(128);
    words = _mm256_sub_epi16(words, bias);
    const __m256i yv = lumaAndV<ChromaFirst>(words), yu = lumaAndU<ChromaFirst>(words);
    const __m256i red = _mm256_set1_epi32(409 << 16 | 298);
    const __m256i blue = _mm256_set1_epi32(516 << 16 | 298);
    const __m256i greenU = _mm256_set1_epi32(static_cast<int>(0xFF9Cu << 16 | 298)); // -100, 298
    const __m256i greenV = _mm256_set1_epi32(static_cast<int>(0xFF30u << 16));       // -208, 0
    *r = _mm256_srai_epi32(_mm256_add_epi32(_mm256_madd_epi16(yv, red), round), 8);
    *b = _mm256_srai_epi32(_mm256_add_epi32(_mm256_madd_epi16(yu, blue), round), 8);
    const __m256i green = _mm256_add_epi32(_mm256_madd_epi16(yu, greenU), _mm256_madd_epi16(yv, greenV));
    *g = _mm256_srai_epi32(_mm256_add_epi32(green, round), 8);
}

// The SSE2 kernel's arithmetic on sixteen pixels a step. The unpacks and packs work within each 128-bit
// half, so a step's halves hold pixels 0-3 with 8-11 and 4-7 with 12-15 until the last permute puts
// them in order. The rest of a row goes the SSE2 way.
template <bool ChromaFirst> VELOQ_AVX2 void rowAvx2(const BYTE* row, std::uint32_t* rgb, int width) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i alpha = _mm256_set1_epi8(static_cast<char>(0xFF));
    // Whole groups of sixteen pixels go through AVX2; any rest, fewer than sixteen, goes to
    // rowSse2, which then splits it into eights and pairs.
    const int wide = width & ~15;
    for (int x = 0; x < wide; x += 16) {
        const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + 2 * x));
        __m256i r0, g0, b0, r1, g1, b1;
        channelsAvx2<ChromaFirst>(_mm256_unpacklo_epi8(bytes, zero), &r0, &g0, &b0);
        channelsAvx2<ChromaFirst>(_mm256_unpackhi_epi8(bytes, zero), &r1, &g1, &b1);
        const __m256i r8 = _mm256_packus_epi16(_mm256_packs_epi32(r0, r1), zero);
        const __m256i g8 = _mm256_packus_epi16(_mm256_packs_epi32(g0, g1), zero);
        const __m256i b8 = _mm256_packus_epi16(_mm256_packs_epi32(b0, b1), zero);
        const __m256i bg = _mm256_unpacklo_epi8(b8, g8);
        const __m256i ra = _mm256_unpacklo_epi8(r8, alpha);
        const __m256i low = _mm256_unpacklo_epi16(bg, ra), high = _mm256_unpackhi_epi16(bg, ra);
        // 0x20 joins the low halves of low and high (pixels 0-3 and 4-7), and 0x31 joins their
        // high halves (pixels 8-11 and 12-15).
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(rgb + x), _mm256_permute2x128_si256(low, high, 0x20));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(rgb + x + 8),
                            _mm256_permute2x128_si256(low, high, 0x31));
    }
    if (wide < width)
        rowSse2<ChromaFirst>(row + 2 * wide, rgb + wide, width - wide);
}
#endif

} // namespace

const PixelKernels& PortablePixelKernels() {
    // The template arguments give the byte offsets of Y0, U, Y1 and V: UYVY stores U first, so Y0
    // is at 1.
    static const PixelKernels kernels{.uyvy = &rowPortable<1, 0, 3, 2>, .yuy2 = &rowPortable<0, 1, 2, 3>};
    return kernels;
}

const PixelKernels& Sse2PixelKernels() {
#ifdef VELOQ_PIXELS_SSE2
    // The function-local static probes the processor once, and leaves both kernels null when the
    // feature is absent.
    static const PixelKernels kernels = h264::ProcessorFeatures().sse2
                                            ? PixelKernels{.uyvy = &rowSse2<true>, .yuy2 = &rowSse2<false>}
                                            : PixelKernels{};
#else
    static const PixelKernels kernels{};
#endif
    return kernels;
}

const PixelKernels& Avx2PixelKernels() {
#ifdef VELOQ_PIXELS_AVX2
    static const PixelKernels kernels = h264::ProcessorFeatures().avx2
                                            ? PixelKernels{.uyvy = &rowAvx2<true>, .yuy2 = &rowAvx2<false>}
                                            : PixelKernels{};
#else
    static const PixelKernels kernels{};
#endif
    return kernels;
}

const PixelKernels& SelectedPixelKernels() {
    static const PixelKernels kernels = [] {
        PixelKernels k = PortablePixelKernels();
        // Later sets win, so AVX2 replaces SSE2, which replaces the portable set; a set counts as
        // present by its UYVY kernel.
        for (const PixelKernels* faster : {&Sse2PixelKernels(), &Avx2PixelKernels()})
            if (faster->uyvy)
                k = *faster;
        return k;
    }();
    return kernels;
}

PackedRowKernel PackedRowKernelFor(DWORD fourcc) {
    if (fourcc == MakeFourCC('U', 'Y', 'V', 'Y'))
        return SelectedPixelKernels().uyvy;
    if (fourcc == MakeFourCC('Y', 'U', 'Y', '2'))
        return SelectedPixelKernels().yuy2;
    return nullptr;
}

bool ConvertPackedPicture(DWORD fourcc, int width, int height, int pitch, const BYTE* rows,
                          std::uint32_t* rgb, std::ptrdiff_t stride) {
    const PackedRowKernel kernel = PackedRowKernelFor(fourcc);
    // Every check comes before the first row, so a false result writes nothing.
    if (!kernel || !rows || !rgb || width <= 0 || width % 2 != 0 || height <= 0 || pitch < 2 * width)
        return false;
    for (int y = 0; y < height; ++y)
        kernel(rows + static_cast<std::ptrdiff_t>(y) * pitch, rgb + y * stride, width);
    return true;
}

void OverlayRuns::Clear() {
    // A width and height of -1 make PreparedFor fail for any real size until Prepare runs.
    width_ = height_ = -1;
    weight_ = 256;
    rowRuns_.clear();
    runs_.clear();
    colours_.clear();
}

void OverlayRuns::Prepare(const Overlay& o, int width, int height) {
    Clear();
    width_ = width;
    height_ = height;
    // height + 1 zero offsets: every early return below leaves each row with an empty range and
    // Empty() true.
    rowRuns_.assign(static_cast<std::size_t>(std::max(height, 0)) + 1, 0);
    const platform::gdi::Dib& bm = o.bitmap;
    if (bm.width <= 0 || bm.height <= 0 || o.alpha <= 0 || width <= 0 || height <= 0)
        return;
    // The overlay's edges are fractions of the picture, so left 0.25 on a width of 640 gives x0 =
    // 160. The edges may lie outside the picture; the row and column loops clip them.
    const int x0 = static_cast<int>(std::lround(o.left * static_cast<float>(width)));
    const int y0 = static_cast<int>(std::lround(o.top * static_cast<float>(height)));
    const int x1 = static_cast<int>(std::lround(o.right * static_cast<float>(width)));
    const int y1 = static_cast<int>(std::lround(o.bottom * static_cast<float>(height)));
    if (x1 <= x0 || y1 <= y0)
        return;
    // The alpha is held in 256ths and capped at 1, so 0.5 gives 128 and 2.0 gives 256.
    weight_ = static_cast<int>(std::lround(std::min(o.alpha, 1.0f) * 256));
    for (int y = 0; y < height; ++y) {
        rowRuns_[static_cast<std::size_t>(y)] = runs_.size();
        if (y < y0 || y >= y1)
            continue;
        // Nearest bitmap row: a 100-row bitmap spread over 200 picture rows gives picture row y0 +
        // 3 the bitmap row 3 * 100 / 200 = 1.
        const int by = static_cast<int>(static_cast<long long>(y - y0) * bm.height / (y1 - y0));
        bool inRun = false;
        for (int x = std::max(x0, 0); x < std::min(x1, width); ++x) {
            const int bx = static_cast<int>(static_cast<long long>(x - x0) * bm.width / (x1 - x0));
            // The top byte is masked so the key test ignores it and the stored colours are
            // 0x00RRGGBB.
            const std::uint32_t pixel = bm.at(bx, by) & 0x00FFFFFFu;
            // A key pixel ends the current run, so the next non-key pixel opens a new run at its
            // own x.
            if (o.keyed && pixel == o.key) {
                inRun = false;
                continue;
            }
            // A run records where its colours start in colours_, which stores the colours of all
            // runs back to back.
            if (!inRun)
                runs_.push_back({x, 0, colours_.size()});
            inRun = true;
            ++runs_.back().count;
            colours_.push_back(pixel);
        }
    }
    // The final offset closes the last row's range, which BlendRow reads as rowRuns_[y + 1].
    rowRuns_[static_cast<std::size_t>(height)] = runs_.size();
}

void OverlayRuns::BlendRow(int y, std::uint32_t* row) const {
    if (y < 0 || y >= height_)
        return;
    // Each channel moves from the picture toward the overlay by weight / 256: a picture value of
    // 200 with an overlay value of 0 at weight 128 gives 200 + (-25600 >> 8) = 100.
    const auto blend = [this](std::uint32_t p, std::uint32_t o, int shift) {
        const int pc = static_cast<int>((p >> shift) & 0xFF), oc = static_cast<int>((o >> shift) & 0xFF);
        return static_cast<std::uint32_t>(pc + ((oc - pc) * weight_ >> 8)) << shift;
    };
    for (std::size_t i = rowRuns_[static_cast<std::size_t>(y)]; i < rowRuns_[static_cast<std::size_t>(y) + 1];
         ++i) {
        const Run& run = runs_[i];
        const std::uint32_t* colour = colours_.data() + run.colours;
        std::uint32_t* out = row + run.x;
        // At full weight the overlay colour replaces the pixel, with the alpha byte set to 0xFF.
        if (weight_ >= 256) {
            for (int k = 0; k < run.count; ++k)
                out[k] = kOpaque | colour[k];
        } else {
            for (int k = 0; k < run.count; ++k)
                out[k] = kOpaque | blend(out[k], colour[k], 16) | blend(out[k], colour[k], 8) |
                         blend(out[k], colour[k], 0);
        }
    }
}

} // namespace platform::dshow

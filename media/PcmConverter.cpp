/*
 * Converts interleaved 16-bit PCM of any rate and up to eight channels to the rate and channel
 * count fixed at construction, with libswresample. Convert first calls setUp, which keeps the
 * resampler while the input format stays the same and rebuilds it when the format changes. The
 * converted samples stay in out_, with their byte count in outBytes_, until the next call.
 */
#include "media/PcmConverter.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

namespace {

// setUp refuses more input channels than this.
constexpr int kMostChannels = 8; // as many as AAC gives

} // namespace

PcmConverter::PcmConverter(unsigned long rate, int channels) : outRate_(rate), outChannels_(channels) {}

PcmConverter::~PcmConverter() {
    swr_free(&context_);
}

bool PcmConverter::setUp(unsigned long rate, int channels) {
    if (context_ && rate == inRate_ && channels == inChannels_)
        return true;
    swr_free(&context_);
    // Cleared before any failing return, so a failed setUp never leaves an input format recorded.
    inRate_ = 0;
    inChannels_ = 0;
    if (rate == 0 || channels <= 0 || channels > kMostChannels)
        return false;
    AVChannelLayout in{};
    AVChannelLayout out{};
    av_channel_layout_default(&in, channels);
    av_channel_layout_default(&out, outChannels_);
    const int made = swr_alloc_set_opts2(&context_, &out, AV_SAMPLE_FMT_S16, static_cast<int>(outRate_), &in,
                                         AV_SAMPLE_FMT_S16, static_cast<int>(rate), 0, nullptr);
    av_channel_layout_uninit(&in);
    av_channel_layout_uninit(&out);
    if (made < 0 || swr_init(context_) < 0) {
        swr_free(&context_);
        return false;
    }
    inRate_ = rate;
    inChannels_ = channels;
    return true;
}

bool PcmConverter::Convert(const std::int16_t* pcm, unsigned long samples, unsigned long rate, int channels) {
    // Reset first, so that every failure leaves OutputBytes at 0.
    outBytes_ = 0;
    if (!setUp(rate, channels))
        return false;
    // Interleaved values over channels: 2048 values of stereo give 1024 frames; an odd value left
    // over is dropped.
    const int frames = static_cast<int>(samples / static_cast<unsigned long>(channels));
    const int room = swr_get_out_samples(context_, frames);
    if (room < 0)
        return false;
    out_.resize(static_cast<size_t>(room) * static_cast<size_t>(outChannels_));
    auto* outData = reinterpret_cast<uint8_t*>(out_.data());
    const auto* inData = reinterpret_cast<const uint8_t*>(pcm);
    const int converted = swr_convert(context_, &outData, room, &inData, frames);
    if (converted < 0)
        return false;
    // Example: 1000 stereo frames give 1000 x 2 x 2 = 4000 bytes.
    outBytes_ = static_cast<DWORD>(converted) * static_cast<DWORD>(outChannels_) * sizeof(std::int16_t);
    return true;
}

// PcmConverter: brings decoded 16-bit PCM of any rate and channel count to one fixed format (the live audio
// pin's 32000 Hz stereo), with FFmpeg's libswresample. The box sends 32000 Hz stereo; AAC of another rate
// or with one channel is converted rather than dropped, so that it is heard and keeps pacing the picture.
//
// Used by one thread (the live audio thread). The converted samples belong to the object and stay valid
// until its next call.
#pragma once

#include "platform/win32/Types.h"

#include <cstdint>
#include <vector>

struct SwrContext;

class PcmConverter {
public:
    PcmConverter(unsigned long rate, int channels);
    ~PcmConverter();
    PcmConverter(const PcmConverter&) = delete;
    PcmConverter& operator=(const PcmConverter&) = delete;

    // Converts `samples` interleaved values (over all channels) of the given rate and channel count; the
    // result may be a few samples shorter or longer than the exact ratio (the resampler carries what its
    // filter still needs into the next call). False when no conversion from that format can be set up.
    bool Convert(const std::int16_t* pcm, unsigned long samples, unsigned long rate, int channels);
    const std::int16_t* Output() const { return out_.data(); }
    DWORD OutputBytes() const { return outBytes_; }

private:
    bool setUp(unsigned long rate, int channels);

    const unsigned long outRate_;
    const int outChannels_;
    SwrContext* context_ = nullptr;
    unsigned long inRate_ = 0;
    int inChannels_ = 0;
    std::vector<std::int16_t> out_;
    DWORD outBytes_ = 0;
};

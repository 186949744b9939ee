// What an MP4 file holds for the player, read from its movie box as the file playback graph would find
// it: its first H.264 picture track (with the picture size its sample entry gives, which is the size the
// decode filter is offered) and whether an AAC sound track is there. The file is untrusted: every box is
// bounded by the one around it, and a movie box larger than kLargestMovieBox is not read.
#pragma once

#include <cstdint>
#include <filesystem>

struct Mp4Tracks {
    bool read = false;    // the movie box was read; nothing below is known otherwise
    bool picture = false; // an H.264 picture track
    int width = 0;        // of the first H.264 picture track
    int height = 0;
    bool sound = false; // an AAC sound track
};

constexpr std::uint64_t kLargestMovieBox = 64ull << 20;

Mp4Tracks ReadMp4Tracks(const std::filesystem::path& file);

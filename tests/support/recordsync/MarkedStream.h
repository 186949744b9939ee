// Test support: marked streams (tools/make-fixtures/make-marked-stream.sh) and marked MP4 files
// (tools/make-fixtures/make-marked-mp4.sh) made at test time with ffmpeg and x264 into the build tree, once
// for every name and recipe, and shared by the test processes that ask for the same one (a lock file orders
// them).
#pragma once

#include <string>
#include <vector>

namespace recordsync {

struct MarkedStream {
    bool made = false;
    std::string folder;        // a stream fixture folder: video.264, audio.aac, records.txt, units.txt
    std::string problem;       // why it was not made
    bool toolsMissing = false; // ffmpeg, ffprobe or x264 is not installed
};

// segments as the script takes them: "WIDTHxHEIGHT:PICTURES[:X264_OPTION,...]"; audio "RATE:CHANNELS" for
// sound in another form than the box's 32000 Hz stereo (empty: the box's).
MarkedStream MakeMarkedStream(const std::string& name, const std::vector<std::string>& segments,
                              const std::string& audio = {});

struct MarkedFile {
    bool made = false;
    std::string path;          // the MP4 file
    std::string problem;       // why it was not made
    bool toolsMissing = false; // ffmpeg is not installed
};

// size "WIDTHxHEIGHT"; profile "baseline" or "main"; x264Params as x264 takes them ("" for none).
MarkedFile MakeMarkedMp4(const std::string& name, const std::string& size, int pictures,
                         const std::string& profile, const std::string& x264Params = "");

} // namespace recordsync

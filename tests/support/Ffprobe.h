// ffprobe decoding every frame of a file: its exit status and what it printed, the "codec,frames" line of
// each stream and any error (an error line makes the output differ from the expected lines); and ffmpeg
// decoding all of it.
#pragma once

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>

struct Probe {
    int status;
    std::string output;
};

inline Probe runFfprobe(const std::string& file) {
    const std::string command =
        "ffprobe -v error -count_frames -show_entries stream=codec_name,nb_read_frames "
        "-of csv=p=0 '" +
        file + "' 2>&1";
    Probe probe{-1, {}};
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return probe;
    std::array<char, 256> buffer;
    while (fgets(buffer.data(), buffer.size(), pipe))
        probe.output += buffer.data();
    probe.status = pclose(pipe);
    return probe;
}

// The length of a file's media in seconds as ffprobe reads it from the container; negative when it cannot.
inline double runFfprobeDuration(const std::string& file) {
    const std::string command =
        "ffprobe -v error -show_entries format=duration -of csv=p=0 '" + file + "' 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return -1;
    std::array<char, 64> buffer{};
    const bool read = fgets(buffer.data(), buffer.size(), pipe) != nullptr;
    pclose(pipe);
    return read ? std::atof(buffer.data()) : -1;
}

// What ffmpeg reports while it reads and decodes every stream of a file: nothing for a file without an
// error (a file cut inside a box says "partial file", a sample cut short "Invalid NAL unit size").
inline std::string runFfmpegErrors(const std::string& file) {
    const std::string command = "ffmpeg -nostdin -v error -i '" + file + "' -f null - 2>&1";
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return "ffmpeg did not start";
    std::array<char, 256> buffer;
    while (fgets(buffer.data(), buffer.size(), pipe))
        output += buffer.data();
    pclose(pipe);
    return output;
}

#include "app/RecordFiles.h"

#include "media/LiveRecorder.h"
#include "media/RecordPlan.h"
#include "platform/win32/Paths.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>

namespace {

// Rollover files are numbered from 1; a recording that ran for days has a few dozen at most.
constexpr int kMostRollovers = 1000;

std::uint64_t bigEndian(const unsigned char* p, int bytes) {
    std::uint64_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v = (v << 8) | p[i];
    return v;
}

} // namespace

bool RecordFolderHasRoom(const std::wstring& folder) {
    ULARGE_INTEGER available{};
    return GetDiskFreeSpaceExW(folder.c_str(), &available, nullptr, nullptr) &&
           available.QuadPart >= LiveRecorder::kLowSpaceBytes;
}

// The top-level boxes, each a 32-bit size (1: a 64-bit size follows; 0: to the end of the file) and a type.
bool Mp4HoldsMedia(const std::wstring& path) {
    std::ifstream in(platform::NativePath(path), std::ios::binary);
    std::error_code ec;
    const std::uint64_t length = std::filesystem::file_size(platform::NativePath(path), ec);
    if (!in || ec)
        return false;
    std::uint64_t at = 0;
    while (at + 8 <= length) {
        std::array<unsigned char, 16> head{};
        in.seekg(static_cast<std::streamoff>(at));
        if (!in.read(reinterpret_cast<char*>(head.data()), 8))
            return false;
        std::uint64_t size = bigEndian(head.data(), 4);
        std::uint64_t header = 8;
        if (size == 1) {
            if (!in.read(reinterpret_cast<char*>(head.data() + 8), 8))
                return false;
            size = bigEndian(head.data() + 8, 8);
            header = 16;
        } else if (size == 0) {
            size = length - at;
        }
        if (size < header || size > length - at)
            return false; // a box cut short: what came before it had no media data
        if (std::equal(head.begin() + 4, head.begin() + 8, "mdat") && size > header)
            return true;
        at += size;
    }
    return false;
}

void RemoveEmptyRecordings(const std::wstring& firstPath) {
    if (firstPath.empty())
        return;
    for (int index = 0; index <= kMostRollovers; ++index) {
        const std::wstring path = index == 0 ? firstPath : RolloverFileName(firstPath, index);
        if (!PathFileExistsW(path.c_str()))
            break;
        if (!Mp4HoldsMedia(path))
            DeleteFileW(path.c_str());
    }
}

#include "app/Mp4Tracks.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <optional>
#include <span>
#include <vector>

namespace {

using Bytes = std::span<const unsigned char>;

std::uint64_t bigEndian(const unsigned char* p, int bytes) {
    std::uint64_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v = v << 8 | p[i];
    return v;
}

bool isType(Bytes type, const char* name) {
    return type.size() == 4 && std::memcmp(type.data(), name, 4) == 0;
}

// The boxes laid one after the other in `data`, each given to `visit` as its type and body; stops at a box
// that does not fit.
template <class Visit> void forEachBox(Bytes data, Visit visit) {
    while (data.size() >= 8) {
        std::uint64_t size = bigEndian(data.data(), 4);
        std::size_t header = 8;
        if (size == 1) {
            if (data.size() < 16)
                return;
            size = bigEndian(data.data() + 8, 8);
            header = 16;
        } else if (size == 0) {
            size = data.size();
        }
        if (size < header || size > data.size())
            return;
        visit(data.subspan(4, 4), data.subspan(header, static_cast<std::size_t>(size) - header));
        data = data.subspan(static_cast<std::size_t>(size));
    }
}

// The body of the first box of that type among the boxes of `data`.
std::optional<Bytes> child(Bytes data, const char* type) {
    std::optional<Bytes> found;
    forEachBox(data, [&](Bytes t, Bytes body) {
        if (!found && isType(t, type))
            found = body;
    });
    return found;
}

// The first descriptor with that tag inside an ES descriptor's body: tag, a length of up to four bytes of
// seven bits, then the body.
std::optional<Bytes> descriptor(Bytes data, unsigned char wanted) {
    while (data.size() >= 2) {
        const unsigned char tag = data[0];
        std::size_t at = 1, length = 0;
        for (int i = 0; i < 4 && at < data.size(); ++i) {
            const unsigned char b = data[at++];
            length = length << 7 | (b & 0x7F);
            if (!(b & 0x80))
                break;
        }
        if (length > data.size() - at)
            return std::nullopt;
        if (tag == wanted)
            return data.subspan(at, length);
        data = data.subspan(at + length);
    }
    return std::nullopt;
}

// An mp4a entry whose decoder configuration names AAC (MPEG-4, or MPEG-2 Main, LC or SSR).
bool isAac(Bytes entry) {
    // The sound entry's fields before its boxes: 28 bytes, 16 more in version 1 and 36 more in version 2.
    if (entry.size() < 10)
        return false;
    const std::uint64_t version = bigEndian(entry.data() + 8, 2);
    const std::size_t fields = version == 1 ? 44 : version == 2 ? 64 : 28;
    if (entry.size() < fields)
        return false;
    const std::optional<Bytes> esds = child(entry.subspan(fields), "esds");
    if (!esds || esds->size() < 4)
        return false;
    const std::optional<Bytes> es = descriptor(esds->subspan(4), 0x03);
    if (!es || es->size() < 3)
        return false;
    // ES_ID, then the flags that say which optional fields follow.
    const unsigned char flags = (*es)[2];
    std::size_t at = 3;
    if (flags & 0x80)
        at += 2;
    if ((flags & 0x40) && at < es->size())
        at += 1 + (*es)[at];
    if (flags & 0x20)
        at += 2;
    if (at >= es->size())
        return false;
    const std::optional<Bytes> config = descriptor(es->subspan(at), 0x04);
    if (!config || config->empty())
        return false;
    const unsigned char objectType = (*config)[0];
    return objectType == 0x40 || (objectType >= 0x66 && objectType <= 0x68);
}

void readTrack(Bytes trak, Mp4Tracks& tracks) {
    const std::optional<Bytes> mdia = child(trak, "mdia");
    const std::optional<Bytes> hdlr = mdia ? child(*mdia, "hdlr") : std::nullopt;
    const std::optional<Bytes> minf = mdia ? child(*mdia, "minf") : std::nullopt;
    const std::optional<Bytes> stbl = minf ? child(*minf, "stbl") : std::nullopt;
    const std::optional<Bytes> stsd = stbl ? child(*stbl, "stsd") : std::nullopt;
    if (!hdlr || hdlr->size() < 12 || !stsd || stsd->size() < 8)
        return;
    const Bytes handler = hdlr->subspan(8, 4);
    std::optional<Bytes> entryType, entry;
    forEachBox(stsd->subspan(8), [&](Bytes type, Bytes body) {
        if (!entryType) {
            entryType = type;
            entry = body;
        }
    });
    if (!entryType)
        return;
    constexpr std::size_t kSizeAt = 24; // behind the sample entry's and the visual entry's first fields
    if (isType(handler, "vide") && (isType(*entryType, "avc1") || isType(*entryType, "avc3")) &&
        !tracks.picture && entry->size() >= kSizeAt + 4) {
        tracks.picture = true;
        tracks.width = static_cast<int>(bigEndian(entry->data() + kSizeAt, 2));
        tracks.height = static_cast<int>(bigEndian(entry->data() + kSizeAt + 2, 2));
    } else if (isType(handler, "soun") && isType(*entryType, "mp4a") && isAac(*entry)) {
        tracks.sound = true;
    }
}

} // namespace

Mp4Tracks ReadMp4Tracks(const std::filesystem::path& file) {
    Mp4Tracks tracks;
    std::ifstream in(file, std::ios::binary);
    std::error_code ec;
    const std::uint64_t size = std::filesystem::file_size(file, ec);
    if (!in || ec)
        return tracks;
    // The top-level boxes, read by their headers only, up to the movie box.
    for (std::uint64_t offset = 0; offset + 8 <= size;) {
        unsigned char header[16];
        in.seekg(static_cast<std::streamoff>(offset));
        if (!in.read(reinterpret_cast<char*>(header), 8))
            return tracks;
        std::uint64_t boxSize = bigEndian(header, 4);
        std::uint64_t headerSize = 8;
        if (boxSize == 1) {
            if (!in.read(reinterpret_cast<char*>(header + 8), 8))
                return tracks;
            boxSize = bigEndian(header + 8, 8);
            headerSize = 16;
        } else if (boxSize == 0) {
            boxSize = size - offset;
        }
        if (boxSize < headerSize || boxSize > size - offset)
            return tracks;
        if (std::memcmp(header + 4, "moov", 4) == 0) {
            if (boxSize - headerSize > kLargestMovieBox)
                return tracks;
            std::vector<unsigned char> movie(static_cast<std::size_t>(boxSize - headerSize));
            in.seekg(static_cast<std::streamoff>(offset + headerSize));
            if (!in.read(reinterpret_cast<char*>(movie.data()), static_cast<std::streamsize>(movie.size())))
                return tracks;
            forEachBox(Bytes(movie), [&](Bytes type, Bytes body) {
                if (isType(type, "trak"))
                    readTrack(body, tracks);
            });
            tracks.read = true;
            return tracks;
        }
        offset += boxSize;
    }
    return tracks;
}

#include "media/AvRingBuffer.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

constexpr DWORD kWord = 4;

// In 64 bits, so that no length word read from the buffer can wrap it.
ULONGLONG recordSize(DWORD length) {
    return kWord + ((ULONGLONG{length} + 3) & ~ULONGLONG{3});
}

// The read state: the read position in the low half, the number of flushes in the high half.
DWORD position(ULONGLONG readState) {
    return static_cast<DWORD>(readState);
}
ULONGLONG withPosition(ULONGLONG readState, DWORD read) {
    return (readState & ~ULONGLONG{0xFFFFFFFF}) | read;
}
DWORD flushCount(ULONGLONG readState) {
    return static_cast<DWORD>(readState >> 32);
}
ULONGLONG nextFlush(ULONGLONG readState, DWORD write) {
    return ULONGLONG{flushCount(readState) + 1} << 32 | write;
}

} // namespace

bool KQ_AV_RingBuffer::Allocate(DWORD capacity) {
    buffer_ = {};
    capacity_ = 0;
    write_.store(0, std::memory_order_relaxed);
    read_.store(0, std::memory_order_relaxed);
    capacity &= ~DWORD{3};
    if (capacity == 0)
        return true;
    buffer_ = platform::RingMemory(capacity);
    if (!buffer_)
        return false;
    capacity_ = capacity;
    return true;
}

DWORD KQ_AV_RingBuffer::used(DWORD read, DWORD write) const {
    return write >= read ? write - read : capacity_ - read + write;
}

// The ring's bytes are read and written a word at a time with atomic accesses: a reader may be copying a
// record whose bytes the writer already reuses after a flush (the copy is then given up), which with plain
// accesses would be a data race. Record offsets are multiples of 4, so no word passes the end.
std::atomic_ref<std::uint32_t> KQ_AV_RingBuffer::wordAt(DWORD offset) const {
    return std::atomic_ref<std::uint32_t>(*reinterpret_cast<std::uint32_t*>(buffer_.get() + offset));
}

DWORD KQ_AV_RingBuffer::loadWord(DWORD offset) const {
    const std::uint32_t word = wordAt(offset).load(std::memory_order_relaxed);
    BYTE p[kWord];
    std::memcpy(p, &word, kWord);
    return DWORD{p[0]} | DWORD{p[1]} << 8 | DWORD{p[2]} << 16 | DWORD{p[3]} << 24;
}

// The last word's bytes past count (the record's padding) are written as zeros.
void KQ_AV_RingBuffer::copyIn(DWORD offset, const BYTE* source, DWORD count) {
    for (DWORD done = 0; done < count; done += kWord, offset += kWord) {
        if (offset == capacity_)
            offset = 0;
        std::uint32_t word = 0;
        std::memcpy(&word, source + done, std::min(kWord, count - done));
        wordAt(offset).store(word, std::memory_order_relaxed);
    }
}

void KQ_AV_RingBuffer::copyOut(DWORD offset, BYTE* destination, DWORD count) const {
    for (DWORD done = 0; done < count; done += kWord, offset += kWord) {
        if (offset == capacity_)
            offset = 0;
        const std::uint32_t word = wordAt(offset).load(std::memory_order_relaxed);
        std::memcpy(destination + done, &word, std::min(kWord, count - done));
    }
}

DWORD KQ_AV_RingBuffer::Write(const void* data, DWORD length, DWORD* recordSizeOut) {
    if (length == 0)
        return AV_RING_ZERO_LENGTH;
    if (!buffer_ || length > capacity_)
        return AV_RING_FULL;
    const DWORD size = static_cast<DWORD>(recordSize(length));
    const DWORD write = write_.load(std::memory_order_relaxed);
    const DWORD read = position(read_.load(std::memory_order_acquire));
    const DWORD free = read > write ? read - write : capacity_ - write + read;
    if (size >= free)
        return AV_RING_FULL;

    const BYTE header[kWord] = {BYTE(length), BYTE(length >> 8), BYTE(length >> 16), BYTE(length >> 24)};
    copyIn(write, header, kWord);
    copyIn(write + kWord, static_cast<const BYTE*>(data), length);
    const DWORD end = write + size;
    write_.store(end >= capacity_ ? end - capacity_ : end, std::memory_order_release);
    if (recordSizeOut)
        *recordSizeOut = size;
    return AV_RING_OK;
}

DWORD KQ_AV_RingBuffer::Read(void* destination, DWORD capacity, DWORD* length, DWORD* flushes) {
    if (!buffer_)
        return AV_RING_EMPTY;
    const ULONGLONG readState = read_.load(std::memory_order_acquire);
    const DWORD read = position(readState);
    const DWORD write = write_.load(std::memory_order_acquire);
    const DWORD stored = used(read, write);
    if (stored == 0)
        return AV_RING_EMPTY;
    const DWORD dataLength = loadWord(read);
    if (dataLength == 0 || recordSize(dataLength) > stored)
        return AV_RING_EMPTY;
    const DWORD size = static_cast<DWORD>(recordSize(dataLength));
    *length = dataLength;
    DWORD result = AV_RING_TOO_LARGE;
    if (dataLength <= capacity) {
        copyOut(read + kWord, static_cast<BYTE*>(destination), dataLength);
        result = AV_RING_OK;
    }
    // A flush that came meanwhile wins: the writer may already be reusing the bytes just copied, so the
    // record is given up rather than the read position put back behind the flush.
    const DWORD end = read + size;
    ULONGLONG expected = readState;
    if (!read_.compare_exchange_strong(expected,
                                       withPosition(readState, end >= capacity_ ? end - capacity_ : end),
                                       std::memory_order_acq_rel))
        return AV_RING_EMPTY;
    if (flushes)
        *flushes = flushCount(readState);
    return result;
}

bool KQ_AV_RingBuffer::oldest(ULONGLONG* readState, DWORD* dataLength) const {
    if (!buffer_)
        return false;
    *readState = read_.load(std::memory_order_acquire);
    const DWORD read = position(*readState);
    const DWORD stored = used(read, write_.load(std::memory_order_acquire));
    if (stored == 0)
        return false;
    *dataLength = loadWord(read);
    return *dataLength != 0 && recordSize(*dataLength) <= stored;
}

DWORD KQ_AV_RingBuffer::timestampAt(DWORD read) const {
    const DWORD at = read + kWord;
    return loadWord(at == capacity_ ? 0 : at);
}

bool KQ_AV_RingBuffer::PeekTimestamp(DWORD* timestamp) const {
    ULONGLONG readState = 0;
    DWORD dataLength = 0;
    if (!oldest(&readState, &dataLength) || dataLength < kWord)
        return false;
    *timestamp = timestampAt(position(readState));
    return true;
}

bool KQ_AV_RingBuffer::PeekUnitTimestamp(DWORD* timestamp) {
    ULONGLONG readState = 0;
    DWORD dataLength = 0;
    if (!oldest(&readState, &dataLength))
        return false;
    const DWORD read = position(readState);
    if (dataLength >= kWord) {
        *timestamp = timestampAt(read);
        return true;
    }
    // A flush that came meanwhile wins, as in Read.
    const DWORD end = read + static_cast<DWORD>(recordSize(dataLength));
    ULONGLONG expected = readState;
    read_.compare_exchange_strong(expected, withPosition(readState, end >= capacity_ ? end - capacity_ : end),
                                  std::memory_order_acq_rel);
    return false;
}

void KQ_AV_RingBuffer::Flush() {
    ULONGLONG state = read_.load(std::memory_order_relaxed);
    while (!read_.compare_exchange_weak(state, nextFlush(state, write_.load(std::memory_order_acquire)),
                                        std::memory_order_acq_rel))
        ;
}

DWORD KQ_AV_RingBuffer::Flushes() const {
    return flushCount(read_.load(std::memory_order_acquire));
}

DWORD KQ_AV_RingBuffer::UsedBytes() const {
    if (!buffer_)
        return 0;
    const DWORD read = position(read_.load(std::memory_order_acquire));
    return used(read, write_.load(std::memory_order_acquire));
}

DWORD KQ_AV_RingBuffer::FreePercent() const {
    if (!buffer_)
        return 100;
    const ULONGLONG free = capacity_ - UsedBytes();
    return static_cast<DWORD>(free * 100 / capacity_);
}

std::unique_ptr<KQ_AV_RingBuffer> MakeRingBuffer(DWORD capacity) {
    auto ring = std::make_unique<KQ_AV_RingBuffer>();
    if (!ring->Allocate(capacity))
        return nullptr;
    return ring;
}

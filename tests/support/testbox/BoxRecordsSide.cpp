/*
 * Plays the box's side for the records and IR commands, keeping one information record and one IR
 * block as state that requests read and change. Answer takes the command word at byte 8 and the
 * value at byte 12, applies any queued refusal, and then edits the task table inside info_ or
 * hands IR commands to answerIr. answerIr parses ir_ into profiles with IrProfilesOf, changes
 * them, and writes them back with IrBlockOf, so ir_ always stays in the block layout those two
 * share. Tasks are fixed 79-byte slots from offset 212, and taskCount bounds every read of them.
 */
#include "tests/support/testbox/BoxRecordsSide.h"

#include "tests/support/testbox/TestBox.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace testbox {

namespace {

// These are byte offsets into the information record and into a request frame; the payload of a
// frame starts at 16.
constexpr std::size_t kClockAt = 1;
constexpr std::size_t kZoneAt = 41;
constexpr std::size_t kDiskCountAt = 42;
constexpr std::size_t kTaskCountAt = 211;
constexpr std::size_t kMaxTasks = 10;
constexpr std::size_t kPayloadAt = 16;
constexpr std::size_t kTimeTextAt = 48;

// Zero-fills the whole field and then copies at most width bytes, so text that fills the field has
// no terminator; readers use strnlen for that reason.
void putText(std::uint8_t* at, std::size_t width, const std::string& text) {
    std::memset(at, 0, width);
    std::memcpy(at, text.data(), std::min(width, text.size()));
}

constexpr std::size_t kCodeSize = 512;
constexpr std::uint32_t kKeyCount = 36;

// The profile name of an IR request: a length byte, then the name.
std::string profileOf(const std::uint8_t* payload) {
    // The length byte is capped at 171 because the payload starts at 16 in a 188-byte frame: 188 −
    // 16 − 1 = 171, so the name never reads past the frame.
    return std::string(reinterpret_cast<const char*>(payload + 1), std::min<std::size_t>(payload[0], 171));
}

Bytes timeText(const std::string& text) {
    // Only 31 of the 32 bytes are copied, so the text is always NUL-terminated.
    Bytes b(32, 0);
    std::memcpy(b.data(), text.data(), std::min<std::size_t>(31, text.size()));
    return b;
}

} // namespace

Bytes TaskRecord(std::uint8_t id, const std::string& start, const std::string& end, std::uint8_t disk,
                 const std::string& file, std::uint8_t source, std::uint16_t channel, std::uint8_t days) {
    // Slot layout: id 0, start 1..20, end 21..40, disk 41, file 42..73, format 74, source 75,
    // channel little-endian 76..77, days 78.
    Bytes t(kTaskSize, 0);
    t[0] = id;
    putText(t.data() + 1, 20, start);
    putText(t.data() + 21, 20, end);
    t[41] = disk;
    putText(t.data() + 42, 32, file);
    t[74] = 1;
    t[75] = source;
    t[76] = static_cast<std::uint8_t>(channel);
    t[77] = static_cast<std::uint8_t>(channel >> 8);
    t[78] = days;
    return t;
}

Bytes IrCode(std::uint32_t key) {
    Bytes code(kCodeSize);
    for (std::size_t i = 0; i < kCodeSize; ++i)
        code[i] = static_cast<std::uint8_t>(key * 31 + i * 5);
    Put32(code.data(), key);
    return code;
}

Bytes IrBlockOf(const std::vector<IrProfile>& profiles) {
    Bytes b{10, static_cast<std::uint8_t>(profiles.size())};
    for (const IrProfile& p : profiles) {
        b.push_back(static_cast<std::uint8_t>(p.name.size()));
        b.insert(b.end(), p.name.begin(), p.name.end());
        b.push_back(static_cast<std::uint8_t>(p.codes.size()));
        for (const Bytes& code : p.codes)
            b.insert(b.end(), code.begin(), code.end());
    }
    return b;
}

std::vector<IrProfile> IrProfilesOf(const Bytes& block) {
    std::vector<IrProfile> profiles;
    // Any inconsistency discards the whole block and returns no profiles, never a partial list.
    if (block.size() < 2 || block[0] != 10)
        return {};
    std::size_t at = 2;
    for (int n = 0; n < block[1]; ++n) {
        // The check needs room for the length byte, the name and the following code-count byte;
        // with at = 2 and a name length of 4, byte 7 must exist.
        if (at >= block.size() || at + 1 + block[at] >= block.size())
            return {};
        IrProfile p;
        p.name.assign(block.begin() + static_cast<long>(at) + 1,
                      block.begin() + static_cast<long>(at + 1 + block[at]));
        at += 1 + block[at];
        const std::size_t count = block[at++];
        // The byte count is compared as remaining ≥ count*512, which avoids at + count*512
        // overflowing.
        if (block.size() - at < count * kCodeSize)
            return {};
        for (std::size_t k = 0; k < count; ++k, at += kCodeSize)
            p.codes.emplace_back(block.begin() + static_cast<long>(at),
                                 block.begin() + static_cast<long>(at + kCodeSize));
        profiles.push_back(std::move(p));
    }
    return profiles;
}

// ir_ starts as type 10 with zero profiles, so get-IR-data succeeds from the start with a 2-byte
// block.
BoxRecordsSide::BoxRecordsSide() : info_(kInfoSize, 0), ir_{10, 0} {
    info_[0] = 13;
    putText(info_.data() + kClockAt, 20, "2008:07:01:12:00");
    info_[kZoneAt] = 56;
    info_[kDiskCountAt] = 1;
    // The first disk entry starts at 43, just after the disk count: a key byte, a 16-byte name,
    // then the size as a u32 at 17.
    std::uint8_t* disk = info_.data() + 43;
    disk[0] = 1;
    putText(disk + 1, 16, "HDD1");
    Put32(disk + 17, 80000);
}

std::size_t BoxRecordsSide::taskCount() const {
    // The clamp to ten keeps every slot read inside the record, since 212 + 79*10 = 1002 =
    // kInfoSize, even if a test writes a larger count through Info().
    return std::min<std::size_t>(info_[kTaskCountAt], kMaxTasks);
}

std::vector<Bytes> BoxRecordsSide::Tasks() const {
    std::vector<Bytes> tasks;
    for (std::size_t i = 0; i < taskCount(); ++i) {
        const auto at = info_.begin() + static_cast<long>(212 + kTaskSize * i);
        tasks.emplace_back(at, at + kTaskSize);
    }
    return tasks;
}

// Searches only live slots and returns the first slot index with this id, or -1.
int BoxRecordsSide::find(std::uint8_t id) const {
    for (std::size_t i = 0; i < taskCount(); ++i)
        if (info_[212 + kTaskSize * i] == id)
            return static_cast<int>(i);
    return -1;
}

std::string BoxRecordsSide::clock() const {
    const char* text = reinterpret_cast<const char*>(info_.data() + kClockAt);
    // strnlen is needed because a 20-character clock fills the field with no terminator.
    return std::string(text, ::strnlen(text, 20));
}

void BoxRecordsSide::Refuse(std::uint32_t command, int times) {
    // operator[] starts an unseen command at 0, and repeated calls add up.
    refusals_[command] += times;
}

bool BoxRecordsSide::Answer(const Frame& request, Reply& reply) {
    const std::uint32_t command = Get32(request.data() + 8);
    const std::uint32_t value = Get32(request.data() + 12);
    const std::uint8_t* payload = request.data() + kPayloadAt;
    static const std::uint32_t kServed[] = {kGetBoxInfo,      kAddBoxTask,    kUpdateBoxTask, kDeleteBoxTask,
                                            kSetBoxTime,      kSetTimeZone,   kGetIrData,     kPutIrData,
                                            kBeginIrLearning, kEndIrLearning, kLearnIrKey,    kSendIrKey};
    if (std::find(std::begin(kServed), std::end(kServed), command) == std::end(kServed))
        return false;
    reply.value = 1;
    // The learn delay is set before the refusal check, so a refused learn request is also answered
    // only after the delay.
    if (command == kLearnIrKey)
        reply.delayMs = learnSignalMs_;
    // Each refusal is used up by one request, which answers 0 and changes nothing.
    if (int& refusals = refusals_[command]; refusals > 0) {
        --refusals;
        reply.value = 0;
        return true;
    }
    switch (command) {
    case kGetBoxInfo:
        reply.then = {info_};
        break;
    case kAddBoxTask: {
        const std::size_t n = taskCount();
        // The lowest unused id from 1 is chosen before the full check; ids 1, 3 in use give 2.
        std::uint8_t id = 1;
        while (find(id) >= 0)
            ++id;
        if (n == kMaxTasks) {
            reply.value = 0;
            break;
        }
        std::memcpy(task(n), payload, kTaskSize);
        task(n)[0] = id;
        info_[kTaskCountAt] = static_cast<std::uint8_t>(n + 1);
        reply.value2 = id;
        break;
    }
    case kUpdateBoxTask:
        // The task's id comes from the payload's first byte, and the whole 79-byte slot is
        // replaced.
        if (const int i = find(payload[0]); i >= 0) {
            std::memcpy(task(static_cast<std::size_t>(i)), payload, kTaskSize);
            reply.value2 = payload[0];
        } else {
            reply.value = 0;
        }
        break;
    case kDeleteBoxTask:
        reply.value2 = value;
        if (value == 200) {
            info_[kTaskCountAt] = 0;
        } else if (const int i = value < 256 ? find(static_cast<std::uint8_t>(value)) : -1; i >= 0) {
            const std::size_t n = taskCount();
            // Later slots shift down one place to keep the table contiguous; with three tasks,
            // deleting slot 0 moves two slots.
            std::memmove(task(static_cast<std::size_t>(i)), task(static_cast<std::size_t>(i) + 1),
                         kTaskSize * (n - 1 - static_cast<std::size_t>(i)));
            info_[kTaskCountAt] = static_cast<std::uint8_t>(n - 1);
        } else {
            reply.value = 0;
        }
        break;
    case kSetBoxTime: {
        int y = 0, mo = 0, d = 0, h = 0, mi = 0;
        const std::string text(reinterpret_cast<const char*>(payload),
                               ::strnlen(reinterpret_cast<const char*>(payload), 160));
        // All five fields must parse; the clock is then rewritten zero-padded, so 2009:1:2:3:4 is
        // stored as 2009:01:02:03:04.
        if (std::sscanf(text.c_str(), "%d:%d:%d:%d:%d", &y, &mo, &d, &h, &mi) != 5) {
            reply.value = 0;
            break;
        }
        char clock[21];
        std::snprintf(clock, sizeof clock, "%04d:%02d:%02d:%02d:%02d", y, mo, d, h, mi);
        putText(info_.data() + kClockAt, 20, clock);
        reply.bytes = {{kTimeTextAt, timeText(clock)}};
        break;
    }
    case kSetTimeZone: {
        info_[kZoneAt] = static_cast<std::uint8_t>(value);
        int y = 0, mo = 0, d = 0, h = 0, mi = 0;
        std::sscanf(clock().c_str(), "%d:%d:%d:%d:%d", &y, &mo, &d, &h, &mi);
        char text[64];
        // The reply uses the stored clock without padding: 2008:07:01:12:00 comes back as
        // 2008:7:1:12:0.
        std::snprintf(text, sizeof text, "%d:%d:%d:%d:%d", y, mo, d, h, mi);
        reply.bytes = {{kTimeTextAt, timeText(text)}};
        break;
    }
    case kGetIrData:
        // If a test sets IrData() to empty, get-IR-data is refused; otherwise the value carries
        // the block's length.
        if (ir_.empty()) {
            reply.value = 0;
            break;
        }
        reply.value = static_cast<std::uint32_t>(ir_.size());
        reply.then = {ir_};
        break;
    case kPutIrData:
        break; // the test box takes the block that follows
    default:
        // Only the four IR learning and sending commands reach this point, each with the profile
        // name read from the payload.
        return answerIr(command, value, profileOf(payload), reply);
    }
    return true;
}

bool BoxRecordsSide::answerIr(std::uint32_t command, std::uint32_t value, const std::string& profile,
                              Reply& reply) {
    // The block is parsed again on each call; if ir_ is not a whole block, this gives no profiles,
    // and a learn then rebuilds ir_ holding only the learned profile.
    std::vector<IrProfile> profiles = IrProfilesOf(ir_);
    auto named =
        std::find_if(profiles.begin(), profiles.end(), [&](const IrProfile& p) { return p.name == profile; });
    const auto codeOf = [value](const Bytes& code) { return Get32(code.data()) == value; };
    switch (command) {
    case kBeginIrLearning:
        learning_ = true;
        learningProfile_ = profile;
        break;
    case kEndIrLearning:
        learning_ = false;
        break;
    case kLearnIrKey:
        // A learn is accepted only during learning, for the profile named at begin, and for key
        // numbers 1..36.
        if (!learning_ || profile != learningProfile_ || value < 1 || value > kKeyCount) {
            reply.value = 0;
            break;
        }
        if (named == profiles.end())
            named = profiles.insert(profiles.end(), IrProfile{profile, {}});
        // Any earlier code for the same key is removed first, so learning a key again replaces its
        // code and never duplicates it.
        std::erase_if(named->codes, codeOf);
        named->codes.push_back(IrCode(value));
        ir_ = IrBlockOf(profiles);
        break;
    case kSendIrKey:
        reply.value =
            named != profiles.end() && std::any_of(named->codes.begin(), named->codes.end(), codeOf);
        break;
    }
    return true;
}

} // namespace testbox

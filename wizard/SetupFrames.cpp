/*
 * Lays out the byte frames sent to the box and the search probes. Every control frame starts from
 * setupFrame, which writes the frame type and the command. The login frame carries the user name
 * and password RC4-enciphered behind length bytes; the network frame copies a BoxNetworkSettings
 * block filled by its setters; the DDNS frame carries counted texts and an on/off value. Texts are
 * cut to their slot and are neither padded nor terminated here.
 */
#include "wizard/SetupFrames.h"

#include "boxlink/Rc4.h"

#include <algorithm>
#include <cstring>

namespace {

// These are frame offsets of the login fields' length bytes; each field's enciphered text follows
// its length byte.
constexpr std::size_t kLoginUserLengthAt = 16;
constexpr std::size_t kLoginPasswordLengthAt = 33;
// These are frame offsets of the DDNS frame's counted domain, user name and password, and of its
// 32-bit enable value.
constexpr std::size_t kDdnsDomainAt = 16;
constexpr std::size_t kDdnsUserAt = 81;
constexpr std::size_t kDdnsPasswordAt = 114;
constexpr std::size_t kDdnsEnableAt = 176;

// std::copy_n, not memcpy: an empty text (an empty password) may have no data pointer at all.
void putText(BYTE* at, std::size_t slot, std::string_view text) {
    // Writes min(slot, size) bytes and leaves the rest of the slot as it was; for example, a slot
    // of 8 with "abc" writes 3 bytes, and a 10-character text is cut to 8.
    std::copy_n(text.data(), std::min(slot, text.size()), at);
}

// A length byte and the text after it.
void putCounted(BYTE* at, std::size_t slot, std::string_view text) {
    const std::size_t n = std::min(slot, text.size());
    // The length byte records the cut length, so the box reads only the bytes actually written.
    at[0] = static_cast<BYTE>(n);
    std::copy_n(text.data(), n, at + 1);
}

BoxControlFrame setupFrame(DWORD command) {
    BoxControlFrame frame;
    frame.SetU32(BoxControlFrame::kTypeAt, BoxControlFrame::kType);
    frame.SetU32(BoxControlFrame::kCommandAt, command);
    return frame;
}

// A login field enciphered from the start of the keystream, behind its length byte.
void putEnciphered(BoxControlFrame& frame, std::size_t at, std::size_t slot, std::string_view text) {
    const std::size_t n = std::min(slot, text.size());
    // Each call starts the keystream anew, so the user name and the password are each enciphered
    // from the keystream's first byte; the output is as long as the cut text.
    const std::vector<BYTE> enciphered = Rc4Crypt(kLoginKey, reinterpret_cast<const BYTE*>(text.data()), n);
    putCounted(frame.bytes.data() + at, slot,
               std::string_view(reinterpret_cast<const char*>(enciphered.data()), enciphered.size()));
}

} // namespace

void BoxNetworkSettings::SetLogin(std::string_view deviceId, std::string_view userName,
                                  std::string_view password) {
    putText(bytes.data() + kDeviceIdAt, kDeviceIdSlot, deviceId);
    putText(bytes.data() + kUserNameAt, kUserNameSlot + 1, userName);
    putText(bytes.data() + kPasswordAt, kPasswordSlot, password);
    // The password fills both its own slot and the repeat slot.
    putText(bytes.data() + kPasswordAgainAt, kPasswordSlot, password);
}

void BoxNetworkSettings::SetPppoe(std::string_view account, std::string_view password) {
    putText(bytes.data() + kPppoeAccountAt, kPppoeTextSlot, account);
    putText(bytes.data() + kPppoePasswordAt, kPppoeTextSlot, password);
}

void BoxNetworkSettings::SetAddresses(std::uint32_t address, std::uint32_t mask, std::uint32_t gateway,
                                      std::uint32_t dns) {
    // Network byte order is kept as it lies in memory.
    std::memcpy(bytes.data() + kAddressAt, &address, 4);
    std::memcpy(bytes.data() + kMaskAt, &mask, 4);
    std::memcpy(bytes.data() + kGatewayAt, &gateway, 4);
    std::memcpy(bytes.data() + kDnsAt, &dns, 4);
}

BoxControlFrame SetupLoginFrame(std::string_view userName, std::string_view password) {
    BoxControlFrame frame = setupFrame(BOX_CMD_SETUP_LOGIN);
    putEnciphered(frame, kLoginUserLengthAt, kUserNameSlot, userName);
    putEnciphered(frame, kLoginPasswordLengthAt, kPasswordSlot, password);
    return frame;
}

BoxControlFrame NetworkFrame(const BoxNetworkSettings& settings) {
    BoxControlFrame frame = setupFrame(BOX_CMD_SET_NETWORK);
    // The settings block is copied whole from kPayloadAt onward, so the frame's bytes must have
    // room for it after that offset.
    std::copy(settings.bytes.begin(), settings.bytes.end(),
              frame.bytes.begin() + BoxControlFrame::kPayloadAt);
    return frame;
}

BoxControlFrame DdnsFrame(DWORD provider, std::string_view domain, std::string_view userName,
                          std::string_view password, DWORD enable) {
    BoxControlFrame frame = setupFrame(BOX_CMD_SET_DDNS);
    // The provider's index in the page's list goes in the frame's value field.
    frame.SetU32(BoxControlFrame::kValueAt, provider);
    putCounted(frame.bytes.data() + kDdnsDomainAt, kDdnsDomainSlot, domain);
    putCounted(frame.bytes.data() + kDdnsUserAt, kDdnsTextSlot, userName);
    putCounted(frame.bytes.data() + kDdnsPasswordAt, kDdnsTextSlot, password);
    frame.SetU32(kDdnsEnableAt, enable);
    return frame;
}

BoxControlFrame SetupCloseFrame() {
    return setupFrame(BOX_CMD_SETUP_CLOSE);
}

std::string LanProbe(std::string_view deviceId) {
    // For example, a device ID "AB12" gives the probe "AB12aaaa", which is sent without a
    // terminator.
    return std::string(deviceId) + "aaaa";
}

std::array<BYTE, 30> FactoryProbe(std::string_view deviceId) {
    std::array<BYTE, 30> probe{};
    const std::string text = LanProbe(deviceId);
    // The same text is placed in a fixed 30 bytes: zero-filled after the text, or cut to 30 bytes
    // when longer.
    std::memcpy(probe.data(), text.data(), std::min(probe.size(), text.size()));
    return probe;
}

bool IsSearchReplyOf(const BYTE* reply, std::size_t length, std::string_view deviceId) {
    // The reply only has to begin with the device ID; the length check keeps memcmp within the
    // received bytes.
    return length >= deviceId.size() && std::memcmp(reply, deviceId.data(), deviceId.size()) == 0;
}

/*
 * Thin wrappers over localtime_r and mktime; the std::tm is taken by value, so mktime's
 * normalisation never touches the caller's copy.
 */
#include "platform/win32/LocalTime.h"

namespace platform {

std::optional<std::tm> ToLocalTime(std::int64_t seconds) {
    const auto t = static_cast<std::time_t>(seconds);
    std::tm local{};
    if (!localtime_r(&t, &local))
        return std::nullopt;
    return local;
}

std::int64_t FromLocalTime(std::tm local) {
    return static_cast<std::int64_t>(std::mktime(&local));
}

} // namespace platform

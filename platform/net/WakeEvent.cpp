/*
 * Setting the event writes 1 to an eventfd counter that nothing here reads back, so a poll on the
 * descriptor stays readable from then on.
 */
#include "platform/net/WakeEvent.h"

#include <cstdint>
#include <sys/eventfd.h>
#include <unistd.h>

namespace platform {

WakeEvent::WakeEvent() : handle_(::eventfd(0, EFD_CLOEXEC)) {}

WakeEvent::~WakeEvent() {
    if (handle_ >= 0)
        ::close(handle_);
}

void WakeEvent::Set() {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(handle_, &one, sizeof one);
}

} // namespace platform

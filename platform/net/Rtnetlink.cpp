// The system's address service: the tables from the kernel's interface list, the address calls as
// rtnetlink requests (RTM_NEWADDR, RTM_DELADDR) answered by the kernel's acknowledgement. Adding an
// address needs CAP_NET_ADMIN; without it the kernel answers EPERM.
#include "platform/net/AddressService.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace platform {
namespace {

// The kernel answers at once; the bound only keeps a broken kernel from hanging the caller.
constexpr int kAckWaitMs = 2000;

// Maps the errno of the kernel's acknowledgement to the Win32 error callers expect: 0 becomes
// NO_ERROR, and any errno not listed here, including the ETIMEDOUT of a kernel that never
// answered, becomes ERROR_GEN_FAILURE.
DWORD fromErrno(int error) {
    switch (error) {
    case 0:
        return NO_ERROR;
    case EEXIST:
        return ERROR_OBJECT_ALREADY_EXISTS;
    case EPERM:
    case EACCES:
        return ERROR_ACCESS_DENIED;
    case ENODEV:
    case EINVAL:
        return ERROR_INVALID_PARAMETER;
    case EADDRNOTAVAIL:
        return ERROR_NOT_FOUND;
    default:
        return ERROR_GEN_FAILURE;
    }
}

// One netlink message in a single buffer: the header, the address message, then the rtattr
// attributes that addAttribute appends. The 64 bytes hold the three 4-byte attributes
// addressRequest adds, at 8 bytes each once aligned.
struct AddressRequest {
    nlmsghdr header;
    ifaddrmsg message;
    char attributes[64];
};

// Appends a 32-bit attribute at the aligned end of the message, as nlmsg_len gives it, then grows
// nlmsg_len past it. For example, with nlmsg_len 24 after the ifaddrmsg (16 + 8), the attribute
// lands at offset 24 and nlmsg_len becomes 32.
void addAttribute(AddressRequest& request, unsigned short type, std::uint32_t value) {
    auto* attribute =
        reinterpret_cast<rtattr*>(reinterpret_cast<char*>(&request) + NLMSG_ALIGN(request.header.nlmsg_len));
    attribute->rta_type = type;
    attribute->rta_len = RTA_LENGTH(sizeof value);
    std::memcpy(RTA_DATA(attribute), &value, sizeof value);
    request.header.nlmsg_len = NLMSG_ALIGN(request.header.nlmsg_len) + RTA_ALIGN(attribute->rta_len);
}

// One request and the kernel's acknowledgement: the errno it carries (0 for success).
int exchange(AddressRequest& request) {
    // A fresh socket for each request; the zeroed sockaddr_nl below (pid 0) addresses the kernel.
    const int s = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (s < 0)
        return errno;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    // Stays the result when poll times out, or when no acknowledgement with this request's
    // sequence number arrives.
    int error = ETIMEDOUT;
    if (::sendto(s, &request, request.header.nlmsg_len, 0, reinterpret_cast<const sockaddr*>(&kernel),
                 sizeof kernel) < 0) {
        error = errno;
    } else {
        pollfd p{s, POLLIN, 0};
        alignas(nlmsghdr) char answer[4096];
        bool answered = false;
        // Reads until the acknowledgement is found; poll returning 0 after kAckWaitMs, or failing,
        // ends the wait.
        while (!answered && ::poll(&p, 1, kAckWaitMs) == 1) {
            const ssize_t n = ::recv(s, answer, sizeof answer, 0);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                error = errno;
                break;
            }
            // The messages of the answer, each within what was received (NLMSG_OK's test, on unsigned sizes).
            const auto received = static_cast<std::size_t>(n);
            // Written as a difference so the test never overflows, and the min below keeps at no
            // larger than received, so the loop stops at the end of the data.
            for (std::size_t at = 0; received - at >= sizeof(nlmsghdr);) {
                const auto* h = reinterpret_cast<const nlmsghdr*>(answer + at);
                if (h->nlmsg_len < sizeof(nlmsghdr) || h->nlmsg_len > received - at)
                    break;
                at += std::min<std::size_t>(NLMSG_ALIGN(h->nlmsg_len), received - at);
                // Skips answers to other requests, messages of other types, and error messages too
                // short to hold an nlmsgerr.
                if (h->nlmsg_seq != request.header.nlmsg_seq || h->nlmsg_type != NLMSG_ERROR ||
                    h->nlmsg_len < NLMSG_LENGTH(sizeof(nlmsgerr)))
                    continue;
                // The kernel's nlmsgerr carries a negative errno, or 0 for a plain
                // acknowledgement, so negating it gives the errno that exchange returns.
                error = -static_cast<const nlmsgerr*>(NLMSG_DATA(h))->error;
                answered = true;
                break;
            }
        }
    }
    ::close(s);
    return error;
}

int addressRequest(unsigned short type, std::uint32_t address, std::uint32_t mask, DWORD index) {
    // The sequence numbers let exchange pick out its own acknowledgement; AddAddress and
    // DeleteAddress call this only while holding mutex_.
    static std::uint32_t sequence = 0;
    AddressRequest request{};
    request.header.nlmsg_len = NLMSG_LENGTH(sizeof(ifaddrmsg));
    request.header.nlmsg_type = type;
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_ACK;
    // With NLM_F_EXCL the kernel answers EEXIST for an address the interface already has, which
    // fromErrno turns into ERROR_OBJECT_ALREADY_EXISTS.
    if (type == RTM_NEWADDR)
        request.header.nlmsg_flags |= NLM_F_CREATE | NLM_F_EXCL;
    request.header.nlmsg_seq = ++sequence;
    request.message.ifa_family = AF_INET;
    request.message.ifa_prefixlen = static_cast<unsigned char>(PrefixLength(mask));
    request.message.ifa_scope = RT_SCOPE_UNIVERSE;
    request.message.ifa_index = index;
    addAttribute(request, IFA_LOCAL, address);
    addAttribute(request, IFA_ADDRESS, address);
    if (type == RTM_NEWADDR && PrefixLength(mask) < 31)
        addAttribute(request, IFA_BROADCAST, address | ~mask);
    return exchange(request);
}

class SystemService : public AddressService {
public:
    std::vector<Adapter> Adapters() override { return SystemAdapters(true); }

    std::vector<InterfaceEntry> Interfaces() override {
        std::vector<InterfaceEntry> table;
        for (const Adapter& a : SystemAdapters(true))
            table.push_back({a.index, a.name});
        return table;
    }

    // On success, context receives a new key that DeleteAddress takes back; a negative prefix
    // length or an index naming no interface is refused before any request.
    DWORD AddAddress(std::uint32_t address, std::uint32_t mask, DWORD index, ULONG& context) override {
        char name[IF_NAMESIZE];
        if (PrefixLength(mask) < 0 || !::if_indextoname(index, name))
            return ERROR_INVALID_PARAMETER;
        // Like the system the wizard was written for: an address that any adapter has is there already.
        for (const Adapter& a : SystemAdapters(true))
            for (const AdapterAddress& held : a.addresses)
                if (held.address == address)
                    return ERROR_OBJECT_ALREADY_EXISTS;
        // The lock covers the request and the table of added addresses, so sequence numbers and
        // contexts stay distinct across threads.
        std::lock_guard lock(mutex_);
        const DWORD result = fromErrno(addressRequest(RTM_NEWADDR, address, mask, index));
        if (result == NO_ERROR) {
            context = nextContext_++;
            added_.emplace(context, Added{address, mask, index});
        }
        return result;
    }

    DWORD DeleteAddress(ULONG context) override {
        std::lock_guard lock(mutex_);
        const auto it = added_.find(context);
        if (it == added_.end())
            return ERROR_INVALID_PARAMETER;
        // The entry is copied and erased before the request, so each context can be deleted once,
        // whether or not the kernel's removal succeeds.
        const Added added = it->second;
        added_.erase(it);
        return fromErrno(addressRequest(RTM_DELADDR, added.address, added.mask, added.index));
    }

private:
    struct Added {
        std::uint32_t address;
        std::uint32_t mask;
        DWORD index;
    };
    std::mutex mutex_;
    // The addresses this service added, by context; DeleteAddress removes only these.
    std::map<ULONG, Added> added_;
    // Starts at 1 and goes up by one with each successful add.
    ULONG nextContext_ = 1;
};

} // namespace

std::shared_ptr<AddressService> SystemAddressService() {
    // One service for the whole program, made on the first call; the static's initialisation is
    // thread-safe.
    static const std::shared_ptr<AddressService> system = std::make_shared<SystemService>();
    return system;
}

} // namespace platform

/*
 * Keeps one gateway client that adds and deletes router port forwardings for this PC's private
 * address, and remembers each mapping with the router (control URL and service type) that made it.
 * AddMapping and DeleteMapping check under mutex_. Deletions asked for by DeleteMappingLater run
 * one at a time on a queue thread, and AddMapping refuses a port whose deletion is waiting or
 * under way. Shutdown stops the queue and then deletes every remembered mapping, with a deadline
 * that bounds each HTTP exchange. Separate mutexes guard the remembered list, the queue and the
 * error text.
 */
#include "boxlink/upnp/MyUPnP.h"

#include "boxlink/upnp/UpnpHttp.h"
#include "platform/net/Adapters.h"
#include "platform/net/Resolver.h"
#include "platform/net/Winsock.h"

#include <algorithm>
#include <cstdio>

namespace {

const std::string kRouterDescription = "Zomtra";

// Protocol 0 is TCP; any other value is UDP.
std::string protocolText(DWORD protocol) {
    return protocol == 0 ? "TCP" : "UDP";
}

// A mapping is known by its external port and protocol.
bool sameMapping(const MyUPnP::UPNPNAT_MAPPING& a, const MyUPnP::UPNPNAT_MAPPING& b) {
    // Protocols are compared only as zero or nonzero, matching protocolText.
    return a.externalPort == b.externalPort && (a.protocol == 0) == (b.protocol == 0);
}

} // namespace

MyUPnP::MyUPnP() = default;

MyUPnP::~MyUPnP() {
    // A deadline of now gives a deletion under way no time before the cut.
    endQueue(platform::Now());
}

MyUPnP& TheUPnP() {
    static MyUPnP instance;
    return instance;
}

void MyUPnP::GetLocalAddress() {
    m_localAddress = platform::LocalAddress();
    m_localAddressText = m_localAddress != 0 ? platform::Ipv4Text(m_localAddress) : std::string();
}

// Mapping makes sense only for a PC with a private address behind the router.
bool MyUPnP::privateAddressTest() {
    // The local address is looked up lazily; ResetSearch sets it back to 0.
    if (m_localAddress == 0)
        GetLocalAddress();
    const std::uint32_t host = ntohl(m_localAddress);
    const unsigned first = host >> 24;
    const unsigned second = (host >> 16) & 0xFF;
    const bool passes = first == 10 || (first == 172 && second >= 16 && second <= 31) ||
                        (first == 192 && second == 168) || first == 0;
    if (!passes)
        setLastError(L"You aren't behind a Hardware Firewall or Router");
    return passes;
}

void MyUPnP::setLastError(const std::wstring& text) {
    std::lock_guard lock(errorMutex_);
    m_lastError = text;
}

int MyUPnP::AddMapping(UPNPNAT_MAPPING& mapping) {
    std::lock_guard lock(mutex_);
    DWORD flags = 0;
    // Without a connection the answer is kNoRouter; a modem connection counts as kNoFirewall, and
    // no mapping is tried.
    if (!InternetGetConnectedState(&flags, 0))
        return kNoRouter;
    if (flags & INTERNET_CONNECTION_MODEM)
        return kNoFirewall;
    if (!privateAddressTest())
        return kNoFirewall;
    // A router search runs only when no control URL is known yet.
    if (m_controlUrl.empty() && !IsFound()) {
        setLastError(L"Can not found a UPnP Router");
        return kNoRouter;
    }
    // An external port of 0 means the same port as the internal one.
    if (mapping.externalPort == 0)
        mapping.externalPort = mapping.internalPort;
    if (m_localAddressText.empty())
        GetLocalAddress();
    // A port that is waiting for deletion or being deleted is reported as in use. The queued
    // deletion matches by port and protocol, so it would remove the new mapping.
    if (beingRemoved(mapping) ||
        !AddPortMappingAction(mapping.externalPort, mapping.internalPort, m_localAddressText,
                              kRouterDescription, protocolText(mapping.protocol))) {
        setLastError(L"External NAT port in use");
        return kPortInUse;
    }
    // The external address is refreshed after every successful mapping.
    GetExternalAddress();
    remember(mapping);
    return kOk;
}

// A port mapped again is remembered once, with the router that mapped it last.
void MyUPnP::remember(const UPNPNAT_MAPPING& mapping) {
    std::lock_guard remembered(mappingsMutex_);
    // The router is read here while AddMapping still holds mutex_.
    const Router router{m_controlUrl, m_serviceType};
    const auto same = std::find_if(m_mappings.begin(), m_mappings.end(),
                                   [&](const Remembered& r) { return sameMapping(r.mapping, mapping); });
    if (same != m_mappings.end())
        *same = Remembered{mapping, router};
    else
        m_mappings.push_back(Remembered{mapping, router});
}

bool MyUPnP::beingRemoved(const UPNPNAT_MAPPING& mapping) {
    std::lock_guard lock(queueMutex_);
    return (underWay_ && sameMapping(*underWay_, mapping)) ||
           std::any_of(queue_.begin(), queue_.end(),
                       [&](const UPNPNAT_MAPPING& m) { return sameMapping(m, mapping); });
}

int MyUPnP::DeleteMapping(UPNPNAT_MAPPING mapping, bool removeFromList) {
    {
        std::lock_guard lock(mutex_);
        if (!privateAddressTest())
            return kNoFirewall;
        if (m_controlUrl.empty() && !IsFound()) {
            setLastError(L"Can not found a UPnP Router");
            return kNoRouter;
        }
    }
    // The removal runs outside mutex_, using the router that was remembered with the mapping.
    return removeMapping(mapping, removeFromList);
}

int MyUPnP::removeMapping(const UPNPNAT_MAPPING& mapping, bool removeFromList) {
    // This is a copy, so the HTTP request runs without mappingsMutex_ held.
    Remembered owned;
    {
        std::lock_guard remembered(mappingsMutex_);
        const auto it = std::find_if(m_mappings.begin(), m_mappings.end(),
                                     [&](const Remembered& r) { return sameMapping(r.mapping, mapping); });
        if (it == m_mappings.end()) {
            setLastError(L"Port mapping not owned by this class");
            return kNotOwned;
        }
        owned = *it;
    }
    if (!DeletePortMappingAction(owned.router, owned.mapping.externalPort,
                                 protocolText(owned.mapping.protocol))) {
        setLastError(L"Error getting StaticPortMappingCollection");
        return kNoRouter;
    }
    // The entry is looked up again, because the list may have changed while it was unlocked.
    if (removeFromList) {
        std::lock_guard remembered(mappingsMutex_);
        const auto it = std::find_if(m_mappings.begin(), m_mappings.end(),
                                     [&](const Remembered& r) { return sameMapping(r.mapping, mapping); });
        if (it != m_mappings.end())
            m_mappings.erase(it);
    }
    return kOk;
}

void MyUPnP::DeleteMappingLater(UPNPNAT_MAPPING mapping) {
    {
        std::lock_guard remembered(mappingsMutex_);
        if (std::none_of(m_mappings.begin(), m_mappings.end(),
                         [&](const Remembered& r) { return sameMapping(r.mapping, mapping); }))
            return; // as DeleteMapping would answer: not one of this instance's
    }
    std::lock_guard lock(queueMutex_);
    queue_.push_back(std::move(mapping));
    // A running thread picks the entry up in its loop. A stopped queue keeps the entry but starts
    // no thread, and Shutdown clears it later.
    if (queueRunning_ || queueStopped_)
        return;
    // The finished thread must be joined first, because assigning over a joinable std::thread
    // calls std::terminate.
    if (queueThread_.joinable())
        queueThread_.join(); // it has left its loop: only its return is left
    queueRunning_ = true;
    queueThread_ = std::thread(&MyUPnP::runQueue, this);
}

void MyUPnP::runQueue() {
    std::unique_lock lock(queueMutex_);
    while (!queue_.empty() && !queueStopped_) {
        // underWay_ keeps the entry visible to beingRemoved and endQueue while the lock is
        // released.
        underWay_ = std::move(queue_.front());
        queue_.pop_front();
        const UPNPNAT_MAPPING mapping = *underWay_;
        lock.unlock();
        removeMapping(mapping, true);
        lock.lock();
        underWay_.reset();
        // This wakes endQueue, which waits for underWay_ to be empty.
        queueIdle_.notify_all();
    }
    // This is cleared under the lock, so any later DeleteMappingLater starts a new thread.
    queueRunning_ = false;
    queueIdle_.notify_all();
}

void MyUPnP::endQueue(platform::Duration deadline) {
    {
        std::unique_lock lock(queueMutex_);
        queueStopped_ = true;
        queue_.clear(); // still remembered: Shutdown deletes them itself
        // It waits until no deletion is under way or the deadline passes, and cuts the exchanges
        // only in the second case.
        if (!platform::WaitUntilScaled(queueIdle_, lock, deadline, [this] { return !underWay_; }))
            cut_.Cut();
    }
    if (queueThread_.joinable())
        queueThread_.join();
}

void MyUPnP::Shutdown(DWORD limitMs) {
    const platform::Duration deadline = platform::DeadlineAfter(limitMs);
    // limit_ bounds every HTTP exchange made through exchange() until it is reset below.
    limit_ = deadline;
    endQueue(deadline);
    std::lock_guard lock(mutex_);
    // Mappings() returns a copy, so removeMapping can take mappingsMutex_. The list is cleared in
    // one step afterwards, whether or not each deletion succeeded.
    for (const UPNPNAT_MAPPING& mapping : Mappings())
        if (removeMapping(mapping, false) != kOk)
            std::fprintf(stderr, "UPnP: the router still forwards %s port %u (not removed in time)\n",
                         protocolText(mapping.protocol).c_str(), static_cast<unsigned>(mapping.externalPort));
    {
        std::lock_guard remembered(mappingsMutex_);
        m_mappings.clear();
    }
    // The limit is lifted and the cut resumed, so later mappings work again.
    limit_ = platform::Duration::max();
    cut_.Resume();
    std::lock_guard queue(queueMutex_);
    queue_.clear(); // asked for while it ran: nothing of it is remembered any more
    // The queue can start again for a later DeleteMappingLater.
    queueStopped_ = false;
}

void MyUPnP::ResetSearch() {
    std::lock_guard lock(mutex_);
    // Clearing these forces a new router search and new address lookups on the next mapping.
    m_controlUrl.clear();
    m_searched = false;
    m_localAddress = 0;
    m_localAddressText.clear();
    m_externalAddress = 0;
    m_externalQuery = 0;
}

bool MyUPnP::exchange(const std::string& host, std::uint16_t port, const std::string& request,
                      std::string& answer) {
    return upnp::HttpExchange(host, port, request, answer, limit_, &cut_);
}

DWORD MyUPnP::ExternalAddress() const {
    std::lock_guard lock(mutex_);
    return m_externalAddress;
}

std::wstring MyUPnP::LastError() const {
    std::lock_guard lock(errorMutex_);
    return m_lastError;
}

std::vector<MyUPnP::UPNPNAT_MAPPING> MyUPnP::Mappings() const {
    std::lock_guard lock(mappingsMutex_);
    std::vector<UPNPNAT_MAPPING> mappings;
    for (const Remembered& r : m_mappings)
        mappings.push_back(r.mapping);
    return mappings;
}

std::string MyUPnP::ControlUrl() const {
    std::lock_guard lock(mutex_);
    return m_controlUrl;
}

std::string MyUPnP::ServiceType() const {
    std::lock_guard lock(mutex_);
    return m_serviceType;
}

std::wstring MyUPnP::FriendlyName() const {
    std::lock_guard lock(mutex_);
    return m_friendlyName;
}

std::wstring MyUPnP::ModelName() const {
    std::lock_guard lock(mutex_);
    return m_modelName;
}

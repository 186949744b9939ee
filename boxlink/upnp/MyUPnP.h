// The UPnP gateway client: asks the user's router (an Internet Gateway Device with a WANIPConnection or
// WANPPPConnection service) to forward ports to this PC, removes those forwardings again, and learns the
// router's external address. SSDP, HTTP and SOAP are plain text built here; nothing else of the box link
// is used, so the setup wizard builds the same sources.
//
// One instance serves the process (TheUPnP()). It remembers every mapping it made, with the router it made
// it on, where its deletion goes; the exit sequence calls Shutdown, which removes what remains from the
// router within a short limit. The destructor sends nothing. Searches and mappings are serialised by the
// instance; each may block for seconds (search, HTTP), so the UI thread never makes them. It only queues
// deletions (DeleteMappingLater), which the instance's own thread carries out beside the searches and
// mappings of a later login, never holding them up; a port whose deletion is queued or under way is not
// mapped again meanwhile, so that a deletion the router carries out late never removes a newer mapping.
#pragma once

#include "boxlink/upnp/UpnpHttp.h"
#include "platform/win32/Clock.h"
#include "platform/win32/Types.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

class MyUPnP {
public:
    struct UPNPNAT_MAPPING {
        WORD internalPort = 0;
        WORD externalPort = 0;    // 0: the internal port (AddMapping writes it in)
        DWORD protocol = 0;       // 0 TCP, any other value UDP
        std::wstring description; // kept here only: the router is always given "Zomtra"
    };

    // Results of AddMapping and DeleteMapping.
    static constexpr int kOk = 0;
    static constexpr int kNoRouter =
        1; // no connection state, no router found, or the router refused a delete
    static constexpr int kNotOwned = 2;   // DeleteMapping of a mapping this instance did not make
    static constexpr int kPortInUse = 3;  // the router refused the mapping
    static constexpr int kNoFirewall = 4; // a modem connection, or this PC has a public address

    MyUPnP();
    ~MyUPnP(); // ends the queue's thread; what is still queued is not sent
    MyUPnP(const MyUPnP&) = delete;
    MyUPnP& operator=(const MyUPnP&) = delete;

    // Maps the record's ports (the external port is filled in when 0) and remembers the mapping; on success
    // the router's external address is asked for (ExternalAddress). A port whose deletion is queued or
    // under way is in use (kPortInUse), without asking the router.
    int AddMapping(UPNPNAT_MAPPING& mapping);
    // Deletes the remembered mapping with the same external port and protocol from the router it was made
    // on; removeFromList drops it from the remembered list.
    int DeleteMapping(UPNPNAT_MAPPING mapping, bool removeFromList);
    // The deletion of a remembered mapping on the instance's own thread, in the order asked, from the router
    // it was made on (no search); returns at once, so any thread may ask. The thread runs while deletions
    // wait; Shutdown and the destructor end it.
    void DeleteMappingLater(UPNPNAT_MAPPING mapping);
    // At exit: deletes every remembered mapping from the router (those still queued too), all of it within
    // limitMs of the scaled clock, a deletion already under way on the instance's thread included (cut off
    // when the limit passes); then forgets them. What could not be deleted in time stays on the router,
    // and a line on stderr says so.
    void Shutdown(DWORD limitMs);
    // Forgets the router and the addresses, so that the next mapping searches afresh.
    void ResetSearch();

    DWORD ExternalAddress() const; // network byte order; 0 when unknown
    std::wstring LastError() const;
    std::vector<UPNPNAT_MAPPING> Mappings() const;
    std::string ControlUrl() const;
    std::string ServiceType() const;
    std::wstring FriendlyName() const;
    std::wstring ModelName() const;

private:
    // The service a mapping was made on.
    struct Router {
        std::string controlUrl;
        std::string serviceType;
    };
    struct Remembered {
        UPNPNAT_MAPPING mapping;
        Router router;
    };

    bool IsFound();
    bool Discover();
    bool usableAnswer(const std::string& answer, std::vector<std::string>& triedLocations);
    bool GetDescription();
    bool InvokeAction(const Router& router, const std::string& arguments, const std::string& action);
    bool InvokeActionWithResult(const std::string& nameSpace, const std::string& arguments,
                                const std::string& action, const std::string& resultTag);
    bool soapCall(const std::string& controlUrl, const std::string& nameSpace, const std::string& arguments,
                  const std::string& action, bool fallbackOnHttpError, std::string& answer);
    bool AddPortMappingAction(WORD externalPort, WORD internalPort, const std::string& client,
                              const std::string& description, const std::string& protocol);
    bool DeletePortMappingAction(const Router& router, WORD externalPort, const std::string& protocol);
    void GetExternalAddress();
    void GetLocalAddress();
    bool privateAddressTest();
    void setLastError(const std::wstring& text);
    void remember(const UPNPNAT_MAPPING& mapping);
    bool beingRemoved(const UPNPNAT_MAPPING& mapping);
    // The deletion itself, on the mapping's own router; it holds no lock while the router answers.
    int removeMapping(const UPNPNAT_MAPPING& mapping, bool removeFromList);
    bool exchange(const std::string& host, std::uint16_t port, const std::string& request,
                  std::string& answer);
    void runQueue();
    // Ends the queue's thread: the deletion under way may finish until deadline, then it is cut off.
    void endQueue(platform::Duration deadline);

    mutable std::mutex mutex_; // the search, the mappings made, and the addresses
    std::string m_serviceType;
    std::string m_location;
    std::string m_urlBase;
    std::string m_controlUrl; // empty: no router known
    std::wstring m_friendlyName;
    std::wstring m_modelName;
    std::vector<Remembered> m_mappings; // under mappingsMutex_
    mutable std::mutex mappingsMutex_;
    std::string m_localAddressText;
    std::wstring m_lastError; // under errorMutex_: deletions set it without mutex_
    mutable std::mutex errorMutex_;
    std::uint32_t m_localAddress = 0;    // network byte order
    std::uint32_t m_externalAddress = 0; // network byte order
    int m_externalQuery = 0;             // 0 QueryStateVariable, 1 GetExternalIPAddress
    bool m_searched = false;
    std::atomic<platform::Duration> limit_{platform::Duration::max()}; // Shutdown's, read by every wait
    upnp::ExchangeCut cut_; // ends an exchange under way when Shutdown's limit has passed

    // The deletions asked for by DeleteMappingLater and the thread that carries them out.
    std::mutex queueMutex_;
    std::condition_variable queueIdle_;
    std::deque<UPNPNAT_MAPPING> queue_;       // under queueMutex_
    std::optional<UPNPNAT_MAPPING> underWay_; // under queueMutex_: the deletion the thread carries out
    bool queueRunning_ = false;               // under queueMutex_: the thread is in its loop
    bool queueStopped_ = false;               // under queueMutex_: Shutdown or the destructor ends the thread
    std::thread queueThread_;
};

// The process's one gateway client.
MyUPnP& TheUPnP();

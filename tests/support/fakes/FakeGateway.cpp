/*
 * Runs one background thread that polls a wake pipe, the description and control listeners, the
 * SSDP datagram sockets and every accepted connection. SSDP searches are recorded and answered
 * with the scripted datagrams. HTTP bytes are buffered per connection until a whole request is
 * there; it is then parsed, recorded and passed to handle, which serves the description, a
 * scripted status or the SOAP table. searches_, requests_ and mappings_ are shared with the test
 * thread under mutex_, and unanswered_ is atomic. The destructor ends hold_, stops and joins the
 * thread, and only then closes descriptors.
 */
#include "tests/support/fakes/FakeGateway.h"

#include "tests/support/fakes/Loopback.h"

#include <arpa/inet.h>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace fakes {
namespace {

const std::string kUrn = "urn:schemas-upnp-org:";
// Wraps every SOAP response and fault body.
const std::string kEnvelopeOpen = "<?xml version=\"1.0\"?>\r\n<s:Envelope "
                                  "xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
                                  "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body>";
const std::string kEnvelopeClose = "</s:Body></s:Envelope>\r\n";

sockaddr_in loopback(const std::string& address, std::uint16_t port) {
    return loopbackAddress(address, port, "fake gateway");
}

// Port 0 lets the kernel choose. Answers -1 when either socket or bind fails, closing the socket
// if one was made.
int bound(int type, const std::string& address, std::uint16_t port) {
    const int s = ::socket(AF_INET, type, 0);
    const sockaddr_in a = loopback(address, port);
    if (s < 0 || ::bind(s, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
        if (s >= 0)
            ::close(s);
        return -1;
    }
    return s;
}

// Throws instead of answering -1, because the constructor has no fallback for a missing listener.
int listener() {
    const int s = bound(SOCK_STREAM, "127.0.0.1", 0);
    if (s < 0 || ::listen(s, 16) != 0)
        throw std::runtime_error("fake gateway: cannot listen");
    return s;
}

// The cast to unsigned char keeps tolower defined for bytes above 127.
std::string lower(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Looks only at lines after the first '\n', so the request or status line is never matched. The
// header name is lower-cased before comparing, so callers pass lower-case names. The first match
// wins, with leading spaces and trailing spaces and CR trimmed: "ST: x\r" gives "x". An absent
// header gives empty.
std::string header(const std::string& head, const std::string& name) {
    std::size_t at = 0;
    while ((at = head.find('\n', at)) != std::string::npos) {
        ++at;
        const std::size_t end = head.find('\n', at);
        const std::string line = head.substr(at, end == std::string::npos ? end : end - at);
        const std::size_t colon = line.find(':');
        if (colon != std::string::npos && lower(line.substr(0, colon)) == name) {
            std::string value = line.substr(colon + 1);
            value.erase(0, value.find_first_not_of(' '));
            value.erase(value.find_last_not_of(" \r") + 1);
            return value;
        }
    }
    return {};
}

// Takes the text after the first occurrence of open up to the next close. It matches only that
// exact tag text, so an element written with attributes or another prefix gives empty, as does a
// missing tag.
std::string between(const std::string& text, const std::string& open, const std::string& close) {
    const std::size_t start = text.find(open);
    if (start == std::string::npos)
        return {};
    const std::size_t end = text.find(close, start + open.size());
    return end == std::string::npos ? std::string()
                                    : text.substr(start + open.size(), end - start - open.size());
}

// Statuses without their own phrase go out as "Status".
const char* reason(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 500:
        return "Internal Server Error";
    default:
        return "Status";
    }
}

// Every caller pairs this body with HTTP status 500.
std::string fault(int code, const std::string& description) {
    return kEnvelopeOpen +
           "<s:Fault><faultcode>s:Client</faultcode><faultstring>UPnPError</faultstring><detail><UPnPError "
           "xmlns=\"urn:schemas-upnp-org:control-1-0\"><errorCode>" +
           std::to_string(code) + "</errorCode><errorDescription>" + description +
           "</errorDescription></UPnPError></detail></s:Fault>" + kEnvelopeClose;
}

} // namespace

// port is the local port of the listener that accepted the connection, so a request tells
// description from control. input holds bytes of a request not yet complete.
struct FakeGateway::Connection {
    int socket = -1;
    std::uint16_t port = 0;
    std::string input;
    bool hung = false;
    std::optional<Request> late; // carried out at the close
};

// The name must carry the prefix used in the body, as in "u:varName".
std::string FakeGateway::Request::argument(std::string_view name) const {
    const std::string n(name);
    return between(body, "<" + n + ">", "</" + n + ">");
}

FakeGateway::FakeGateway() : FakeGateway(Options{}) {}

FakeGateway::FakeGateway(Options options) : options_(std::move(options)) {
    // Every SSDP address must share one port. The first bind takes a kernel-chosen port and each
    // later address binds that same port. If one is taken, all are closed and a fresh round
    // starts, for at most 20 rounds.
    for (int attempt = 0; attempt < 20 && ssdpSockets_.size() != options_.ssdpAddresses.size(); ++attempt) {
        for (auto& [s, address] : ssdpSockets_)
            ::close(s);
        ssdpSockets_.clear();
        std::uint16_t port = 0;
        for (const std::string& address : options_.ssdpAddresses) {
            const int s = bound(SOCK_DGRAM, address, port);
            if (s < 0)
                break;
            port = boundPort(s);
            ssdpSockets_.emplace_back(s, address);
        }
        ssdpPort_ = port;
    }
    if (ssdpSockets_.size() != options_.ssdpAddresses.size())
        throw std::runtime_error("fake gateway: cannot bind its SSDP port");
    // Two listeners get distinct ports, so Request.port and ExpectedControlUrl can tell them
    // apart.
    descriptionListener_ = listener();
    controlListener_ = listener();
    descriptionPort_ = boundPort(descriptionListener_);
    controlPort_ = boundPort(controlListener_);
    // The destructor writes to this pipe to wake a poll in progress.
    if (::pipe(wake_) != 0)
        throw std::runtime_error("fake gateway: no pipe");
    // Every socket the thread reads is registered with hold_, accepted connections too, and is
    // removed again in close.
    for (const auto& [s, address] : ssdpSockets_)
        hold_.Watch(s);
    hold_.Watch(descriptionListener_);
    hold_.Watch(controlListener_);
    // Started last, once every member the thread reads is set.
    thread_ = std::thread([this] { run(); });
}

// stop_ plus the wake byte end the loop without waiting out the one-second poll. Joining before
// any close means the thread never polls a closed descriptor. Connections go through close(), so
// kLate requests are carried out here and unanswered_ drops.
FakeGateway::~FakeGateway() {
    hold_.End();
    stop_ = true;
    const char byte = 0;
    [[maybe_unused]] const ssize_t n = ::write(wake_[1], &byte, 1);
    thread_.join();
    for (auto& c : connections_)
        close(*c);
    for (auto& [s, address] : ssdpSockets_)
        ::close(s);
    ::close(descriptionListener_);
    ::close(controlListener_);
    ::close(wake_[0]);
    ::close(wake_[1]);
}

platform::NetEnvironment FakeGateway::Environment(const std::string& localAddress) const {
    platform::NetEnvironment env = platform::LoopbackNetEnvironment();
    const std::vector<std::string>& a = options_.ssdpAddresses;
    auto pick = [&a](std::size_t i) { return a[std::min(i, a.size() - 1)]; };
    env.directedBroadcast = pick(0);
    env.ssdpMulticast = pick(1);
    env.gateway = pick(2);
    env.ssdpPort = ssdpPort_;
    env.localAddress = localAddress;
    return env;
}

std::string FakeGateway::ServiceType() const {
    return kUrn +
           (options_.service == Service::WanIp ? "service:WANIPConnection:1" : "service:WANPPPConnection:1");
}

std::string FakeGateway::ControlPath() const {
    return options_.service == Service::WanIp ? "/ctl/IPConn" : "/ctl/PPPConn";
}

std::string FakeGateway::ExpectedControlUrl() const {
    const bool onControlPort = options_.urlBase || options_.controlUrl == ControlUrl::Absolute;
    return "http://127.0.0.1:" + std::to_string(onControlPort ? controlPort_ : descriptionPort_) +
           ControlPath();
}

std::vector<FakeGateway::Search> FakeGateway::Searches() const {
    // Copies under the lock, since the thread appends concurrently.
    std::lock_guard lock(mutex_);
    return searches_;
}

std::vector<FakeGateway::Request> FakeGateway::Requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::vector<FakeGateway::Request> FakeGateway::Requests(std::string_view action) const {
    std::vector<Request> matching;
    // Moves out of the fresh copy, never out of the recorded list.
    for (Request& r : Requests())
        if (r.action == action)
            matching.push_back(std::move(r));
    return matching;
}

std::set<std::pair<int, std::string>> FakeGateway::Mappings() const {
    std::lock_guard lock(mutex_);
    return mappings_;
}

int FakeGateway::Unanswered() const {
    // Atomic, so it is read without mutex_.
    return unanswered_;
}

void FakeGateway::close(Connection& c) {
    // Removed from hold_ before the descriptor is closed.
    hold_.Forget(c.socket);
    ::close(c.socket);
    if (c.hung)
        --unanswered_;
    // A kLate request runs now, so its mapping change lands after the client closed. Its answer is
    // dropped.
    if (c.late)
        soap(*c.late);
}

void FakeGateway::run() {
    while (!stop_) {
        // The order is fixed: wake pipe, the two listeners, SSDP sockets from index 3, then
        // connections. The index arithmetic below relies on it. The list is rebuilt each round
        // because connections come and go.
        std::vector<pollfd> fds{
            {wake_[0], POLLIN, 0}, {descriptionListener_, POLLIN, 0}, {controlListener_, POLLIN, 0}};
        for (auto& [s, address] : ssdpSockets_)
            fds.push_back({s, POLLIN, 0});
        for (auto& c : connections_)
            fds.push_back({c->socket, POLLIN, 0});
        // The 1000 ms timeout rechecks stop_ at least once a second. Timeouts and errors just
        // loop.
        if (::poll(fds.data(), fds.size(), 1000) <= 0)
            continue;
        // Keeps hold_ in its working state for the rest of this round.
        const PeerClockHold::Working working(hold_);
        for (int l : {descriptionListener_, controlListener_}) {
            // Both listeners are always in fds, so the search never reaches end. Connections
            // accepted here are polled from the next round only, since the loop below walks the
            // fds built before them.
            const auto it = std::find_if(fds.begin(), fds.end(), [l](const pollfd& p) { return p.fd == l; });
            if (it->revents & POLLIN) {
                const int s = ::accept(l, nullptr, nullptr);
                if (s >= 0) {
                    hold_.Watch(s);
                    connections_.push_back(
                        std::make_unique<Connection>(Connection{s, boundPort(l), {}, false, {}}));
                }
            }
        }
        // fds[3 + i] belongs to ssdpSockets_[i].
        for (std::size_t i = 0; i < ssdpSockets_.size(); ++i)
            if (fds[3 + i].revents & POLLIN)
                onSearch(ssdpSockets_[i].first, ssdpSockets_[i].second);
        for (std::size_t i = 3 + ssdpSockets_.size(); i < fds.size(); ++i) {
            // POLLHUP and POLLERR count as readable, so recv returns 0 or an error and the
            // connection is closed.
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            // Looked up by descriptor, because erasing shifts connections_.
            const auto it = std::find_if(connections_.begin(), connections_.end(),
                                         [&](const auto& c) { return c->socket == fds[i].fd; });
            if (it != connections_.end() && !onReadable(**it)) {
                close(**it);
                connections_.erase(it);
            }
        }
    }
}

void FakeGateway::onSearch(int s, const std::string& address) {
    char buffer[4096];
    sockaddr_in from{};
    socklen_t length = sizeof from;
    // A datagram longer than the 4096-byte buffer is cut to its first 4096 bytes.
    const ssize_t n = ::recvfrom(s, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &length);
    if (n <= 0)
        return;
    const std::string text(buffer, static_cast<std::size_t>(n));
    const std::string target = header(text, "st");
    {
        std::lock_guard lock(mutex_);
        // Every search is recorded, even one for another target or from a non-loopback sender,
        // before the filter below.
        searches_.push_back({address, target, text});
    }
    if (target != ServiceType() || !isLoopback(from))
        return;
    const std::string base = "http://127.0.0.1:" + std::to_string(descriptionPort_);
    // Each entry of ssdpAnswers sends one datagram, in order, from the socket the search came to,
    // back to its sender. The good location header is spelled "Location", the bad one "LOCATION".
    for (SsdpAnswer kind : options_.ssdpAnswers) {
        std::string answer = kind == SsdpAnswer::ErrorStatus ? "HTTP/1.1 500 Internal Server Error\r\n"
                                                             : "HTTP/1.1 200 OK\r\n";
        const std::string st =
            kind == SsdpAnswer::OtherTarget ? kUrn + "device:InternetGatewayDevice:1" : target;
        answer += "CACHE-CONTROL: max-age=120\r\nST: " + st + "\r\nUSN: uuid:fake-gateway::" + st +
                  "\r\nEXT:\r\nSERVER: Linux/6 UPnP/1.0 FakeGateway/1.0\r\n";
        if (kind == SsdpAnswer::BadLocation)
            answer += "LOCATION: " + base + "/missing.xml\r\n";
        else if (kind != SsdpAnswer::NoLocation)
            answer += "Location: " + base + "/rootDesc.xml\r\n";
        answer += "\r\n";
        ::sendto(s, answer.data(), answer.size(), 0, reinterpret_cast<const sockaddr*>(&from), length);
    }
}

// Reads what came and answers every whole request; false when the connection is to be closed.
bool FakeGateway::onReadable(Connection& c) {
    char buffer[16384];
    const ssize_t n = ::recv(c.socket, buffer, sizeof buffer, 0);
    if (n <= 0)
        return false;
    // A hung connection keeps reading and discards what comes, so it stays open and its request
    // unanswered until the client closes.
    if (c.hung)
        return true;
    c.input.append(buffer, static_cast<std::size_t>(n));
    // Loops so that several requests arriving in one read are all answered.
    for (;;) {
        const std::size_t headEnd = c.input.find("\r\n\r\n");
        if (headEnd == std::string::npos)
            return true;
        // The head keeps its last header line's CRLF so header() can find that line.
        const std::string head = c.input.substr(0, headEnd + 2);
        // A missing or non-numeric Content-Length counts as 0. With headEnd 100 and length 50, 154
        // bytes must be buffered.
        const std::size_t length = std::strtoul(header(head, "content-length").c_str(), nullptr, 10);
        if (c.input.size() < headEnd + 4 + length)
            return true;
        Request r;
        r.port = c.port;
        r.text = c.input.substr(0, headEnd + 4 + length);
        r.body = r.text.substr(headEnd + 4);
        c.input.erase(0, r.text.size());
        const std::size_t space = head.find(' ');
        r.method = head.substr(0, space);
        r.path = head.substr(space + 1, head.find(' ', space + 1) - space - 1);
        // For M-POST the action is read from "01-SOAPAction".
        std::string soapAction = header(head, r.method == "M-POST" ? "01-soapaction" : "soapaction");
        if (soapAction.size() >= 2 && soapAction.front() == '"' && soapAction.back() == '"')
            soapAction = soapAction.substr(1, soapAction.size() - 2);
        // Without '#', nameSpace and action stay empty.
        const std::size_t hash = soapAction.find('#');
        if (hash != std::string::npos) {
            r.nameSpace = soapAction.substr(0, hash);
            r.action = soapAction.substr(hash + 1);
        }
        {
            // Recorded before handling, so closed and hung requests also appear in Requests().
            std::lock_guard lock(mutex_);
            requests_.push_back(r);
        }
        if (!handle(c, std::move(r)))
            return false;
        // After a hang, any further buffered requests stay in input and are never handled.
        if (c.hung)
            return true;
    }
}

// Answers false when the connection is to be closed.
bool FakeGateway::handle(Connection& c, Request r) {
    if (r.method == "GET") {
        if (r.path == "/rootDesc.xml")
            answer(c, 200, description());
        else
            answer(c, 404, "");
    } else if ((r.method == "POST" || r.method == "M-POST") && r.path == ControlPath()) {
        // Keys look like "POST AddPortMapping". Scripts apply only at the control path.
        const auto scripted = options_.status.find(r.method + " " + r.action);
        if (scripted != options_.status.end()) {
            if (scripted->second == kClose)
                return false;
            if (scripted->second == kHang || scripted->second == kLate) {
                c.hung = true;
                ++unanswered_;
                if (scripted->second == kLate)
                    c.late = std::move(r);
                return true;
            }
            // A scripted 500 carries a fault with code 501. Any other scripted status carries an
            // empty body.
            answer(c, scripted->second, scripted->second == 500 ? fault(501, "ActionFailed") : "");
        } else {
            const auto [status, body] = soap(r);
            answer(c, status, body);
        }
    } else {
        answer(c, 404, "");
    }
    // Close framing ends every connection after one answer, which marks the body's end.
    return options_.framing != Framing::Close;
}

std::pair<int, std::string> FakeGateway::soap(const Request& r) {
    const std::string service = ServiceType();
    auto ok = [&](const std::string& inner) {
        return std::pair<int, std::string>(200, kEnvelopeOpen + "<u:" + r.action + "Response xmlns:u=\"" +
                                                    r.nameSpace + "\">" + inner + "</u:" + r.action +
                                                    "Response>" + kEnvelopeClose);
    };
    const std::string invalid = fault(401, "Invalid Action");
    // Checked before the namespace test, since this query uses the control-1-0 namespace instead
    // of the service's.
    if (r.action == "QueryStateVariable" && r.nameSpace == kUrn + "control-1-0" &&
        r.argument("u:varName") == "ExternalIPAddress")
        return ok("<return>" + options_.externalAddress + "</return>");
    if (r.nameSpace != service)
        return {500, invalid};
    // Held for the rest of the call, including every read and change of mappings_.
    std::lock_guard lock(mutex_);
    // A missing or non-numeric NewExternalPort gives port 0.
    const std::pair<int, std::string> key(std::atoi(r.argument("NewExternalPort").c_str()),
                                          r.argument("NewProtocol"));
    if (r.action == "GetExternalIPAddress")
        return ok("<NewExternalIPAddress>" + options_.externalAddress + "</NewExternalIPAddress>");
    if (r.action == "AddPortMapping") {
        // Conflicts come only from portsInUse. Adding a mapping already present succeeds and
        // changes nothing.
        if (options_.portsInUse.count(key.first))
            return {500, fault(718, "ConflictInMappingEntry")};
        mappings_.insert(key);
        return ok("");
    }
    if (r.action == "DeletePortMapping") {
        // Deleting a mapping that is not present answers fault 714.
        if (!mappings_.erase(key))
            return {500, fault(714, "NoSuchEntryInArray")};
        return ok("");
    }
    return {500, invalid};
}

std::string FakeGateway::description() const {
    const bool ip = options_.service == Service::WanIp;
    std::string control;
    switch (options_.controlUrl) {
    case ControlUrl::Absolute:
        control = "http://127.0.0.1:" + std::to_string(controlPort_) + ControlPath();
        break;
    case ControlUrl::Rooted:
        control = ControlPath();
        break;
    case ControlUrl::Relative:
        // Drops the leading '/', making the URL relative.
        control = ControlPath().substr(1);
        break;
    }
    auto service = [](const std::string& type, const std::string& id, const std::string& url) {
        return "<service><serviceType>" + kUrn + "service:" + type +
               ":1</serviceType><serviceId>urn:upnp-org:serviceId:" + id + "</serviceId><controlURL>" + url +
               "</controlURL><eventSubURL>/evt/" + id + "</eventSubURL><SCPDURL>/" + id +
               ".xml</SCPDURL></service>";
    };
    std::string d = "<?xml version=\"1.0\"?>\r\n<root xmlns=\"urn:schemas-upnp-org:device-1-0\">\r\n"
                    "<specVersion><major>1</major><minor>0</minor></specVersion>\r\n";
    if (options_.urlBase)
        d += "<URLBase>http://127.0.0.1:" + std::to_string(controlPort_) + "</URLBase>\r\n";
    d += "<device><deviceType>" + kUrn +
         "device:InternetGatewayDevice:1</deviceType>"
         "<friendlyName>Fake Gateway</friendlyName><manufacturer>Veloq tests</manufacturer>"
         "<modelName>FG-1</modelName><serviceList>" +
         service("Layer3Forwarding", "L3Forwarding1", "/ctl/L3F") +
         "</serviceList>\r\n<deviceList><device><deviceType>" + kUrn +
         "device:WANDevice:1</deviceType><serviceList>" +
         service("WANCommonInterfaceConfig", "WANCommonIFC1", "/ctl/CmnIfCfg") + "</serviceList>\r\n";
    // The padding comment sits before the innermost device, pushing the WAN connection service
    // further into the document.
    if (options_.descriptionPadding > 0)
        d += "<!--" + std::string(options_.descriptionPadding, 'x') + "-->\r\n";
    d += "<deviceList><device><deviceType>" + kUrn +
         "device:WANConnectionDevice:1</deviceType><serviceList>" +
         service(ip ? "WANIPConnection" : "WANPPPConnection", ip ? "WANIPConn1" : "WANPPPConn1", control) +
         "</serviceList></device></deviceList>\r\n</device></deviceList>\r\n</device>\r\n</root>\r\n";
    return d;
}

void FakeGateway::answer(Connection& c, int status, const std::string& body) {
    std::string message = "HTTP/1.1 " + std::to_string(status) + " " + reason(status) +
                          "\r\nContent-Type: text/xml; charset=\"utf-8\"\r\nServer: FakeGateway/1.0\r\n";
    switch (options_.framing) {
    case Framing::ContentLength:
        message += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
        break;
    case Framing::Chunked: {
        message += "Transfer-Encoding: chunked\r\n\r\n";
        // A 1500-byte body goes out as chunks of 2bc, 2bc and 64 hex bytes, then the zero chunk.
        // An empty body is just "0\r\n\r\n".
        constexpr std::size_t kChunk = 700;
        for (std::size_t at = 0; at < body.size(); at += kChunk) {
            const std::string chunk = body.substr(at, kChunk);
            char size[16];
            std::snprintf(size, sizeof size, "%zx\r\n", chunk.size());
            message += size + chunk + "\r\n";
        }
        message += "0\r\n\r\n";
        break;
    }
    case Framing::Close:
        message += "Connection: close\r\n\r\n" + body;
        break;
    }
    // pieceSize 0 sends the whole message at once.
    const std::size_t piece = options_.pieceSize > 0 ? options_.pieceSize : message.size();
    for (std::size_t at = 0; at < message.size(); at += piece) {
        // Pauses between pieces, never before the first. The pause runs on the gateway's thread,
        // so nothing else is served meanwhile.
        if (at > 0)
            hold_.Pause(std::chrono::milliseconds(options_.pieceDelayMs));
        const std::string part = message.substr(at, piece);
        // MSG_NOSIGNAL turns a closed peer into an error instead of SIGPIPE. Sending stops at the
        // first failure.
        if (::send(c.socket, part.data(), part.size(), MSG_NOSIGNAL) < 0)
            return;
    }
}

} // namespace fakes

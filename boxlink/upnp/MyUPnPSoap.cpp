// The SOAP actions of the gateway client.
#include "boxlink/upnp/MyUPnP.h"

#include "boxlink/upnp/UpnpText.h"
#include "platform/net/Resolver.h"

namespace {

const std::string kUserAgent = "User-Agent:Microsoft-ATL-Native/7.00";
// The namespace of QueryStateVariable, which differs from the router's service type.
const std::string kControlNamespace = "urn:schemas-upnp-org:control-1-0";

} // namespace

// POST, and M-POST after a failed exchange (or, with fallbackOnHttpError, after an HTTP error too). Reads
// no member but the exchange's limit, so that a deletion runs beside a search or a mapping.
bool MyUPnP::soapCall(const std::string& controlUrl, const std::string& nameSpace,
                      const std::string& arguments, const std::string& action, bool fallbackOnHttpError,
                      std::string& answer) {
    upnp::HttpUrl url;
    // An empty control URL means no router is known.
    if (controlUrl.empty() || !upnp::ParseUrl(controlUrl, url))
        return false;
    const std::string body = "<?xml version=\"1.0\"?><s:Envelope\r\n"
                             "    xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"\r\n"
                             "    s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\">\r\n"
                             "  <s:Body>\r\n"
                             "    <u:" +
                             action + " xmlns:u=\"" + nameSpace + "\">\r\n" + arguments +
                             "    </u:" + action + ">\r\n  </s:Body>\r\n</s:Envelope>\r\n\r\n";
    // Shared by POST and M-POST. It starts with a space so that the method name can be put in
    // front, and Content-Length counts only the body.
    const std::string head = " " + url.path + " HTTP/1.1\r\nHOST: " + url.hostPart + "\r\n" + kUserAgent +
                             "\r\nContent-Length: " + std::to_string(body.size()) +
                             "\r\nContent-Type: text/xml; charset=\"utf-8\"\r\n";
    // Closes the SOAPAction value as namespace#action in quotes, then adds the blank line and the
    // body.
    const std::string tail = nameSpace + "#" + action + "\"\r\n\r\n" + body;
    const std::string post = "POST" + head + "SOAPAction: \"" + tail;
    const bool exchanged = exchange(url.host, url.port, post, answer);
    if (exchanged && upnp::IsHttpSuccess(answer))
        return true;
    // An HTTP error answer without fallbackOnHttpError ends here; only a failed exchange always
    // gets the M-POST.
    if (exchanged && !fallbackOnHttpError)
        return false;
    // M-POST declares the SOAP envelope in MAN with ns=01, so the action header takes the 01-
    // prefix.
    const std::string mpost =
        "M-POST" + head + "MAN: \"http://schemas.xmlsoap.org/soap/envelope/\"; ns=01\r\n01-SOAPAction: \"" +
        tail;
    return exchange(url.host, url.port, mpost, answer) && upnp::IsHttpSuccess(answer);
}

// Uses the given router's URL and service type instead of the members, so a deletion goes to the
// router the mapping was made on; an HTTP error is tried again as M-POST.
bool MyUPnP::InvokeAction(const Router& router, const std::string& arguments, const std::string& action) {
    std::string answer;
    return soapCall(router.controlUrl, router.serviceType, arguments, action, true, answer);
}

// Any HTTP success counts; the address is stored only when the answer carries resultTag.
bool MyUPnP::InvokeActionWithResult(const std::string& nameSpace, const std::string& arguments,
                                    const std::string& action, const std::string& resultTag) {
    // Sends no M-POST after an HTTP error, so a router that refuses QueryStateVariable goes
    // straight on to GetExternalIPAddress.
    std::string answer;
    if (!soapCall(m_controlUrl, nameSpace, arguments, action, false, answer))
        return false;
    // When the answer lacks resultTag, the address stays as it was and true is still returned, so
    // GetExternalAddress asks nothing more.
    if (const auto text = upnp::FindTag(resultTag, answer)) {
        std::uint32_t address = 0;
        // Unparsable text stores 0, the value for unknown.
        m_externalAddress = platform::ParseIpv4(upnp::Trim(*text), address) ? address : 0;
    }
    return true;
}

bool MyUPnP::AddPortMappingAction(WORD externalPort, WORD internalPort, const std::string& client,
                                  const std::string& description, const std::string& protocol) {
    // In the IGD standard an empty remote host matches any remote host, and a lease of 0 asks for
    // a permanent mapping.
    const std::string arguments =
        upnp::MakeElement("NewRemoteHost", "") + upnp::MakeElement("NewExternalPort", externalPort) +
        upnp::MakeElement("NewProtocol", protocol) + upnp::MakeElement("NewInternalPort", internalPort) +
        upnp::MakeElement("NewInternalClient", client) + upnp::MakeElement("NewEnabled", "1") +
        upnp::MakeElement("NewPortMappingDescription", description) +
        upnp::MakeElement("NewLeaseDuration", 0);
    // The router is taken from the current search's members at the time of the call.
    return InvokeAction(Router{m_controlUrl, m_serviceType}, arguments, "AddPortMapping");
}

bool MyUPnP::DeletePortMappingAction(const Router& router, WORD externalPort, const std::string& protocol) {
    const std::string arguments = upnp::MakeElement("NewRemoteHost", "") +
                                  upnp::MakeElement("NewExternalPort", externalPort) +
                                  upnp::MakeElement("NewProtocol", protocol);
    return InvokeAction(router, arguments, "DeletePortMapping");
}

// The state variable first; a router that doesn't answer it is asked with its own action.
void MyUPnP::GetExternalAddress() {
    // m_externalQuery records which action was used last: 0 when the state variable answered, 1
    // after the fallback.
    m_externalQuery = 0;
    if (InvokeActionWithResult(kControlNamespace, upnp::MakeElement("u:varName", "ExternalIPAddress"),
                               "QueryStateVariable", "return"))
        return;
    m_externalQuery = 1;
    InvokeActionWithResult(m_serviceType, "", "GetExternalIPAddress", "NewExternalIPAddress");
}

#include "platform/icmp/windows_icmp_request.h"

#include "platform/system/windows_api.h"
#include "platform/system/windows_error.h"

// The IP helper's types before the ICMP functions that use them.
#include <iphlpapi.h>

#include <icmpapi.h>

#include <cerrno>
#include <cstring>

namespace fathomer {

namespace {

// What Icmp6SendEcho2 writes ahead of the echoed data; MinGW-w64's headers
// leave it out.
struct Icmpv6EchoReply {
    IPV6_ADDRESS_EX Address;
    ULONG Status;
    unsigned int RoundTripTime;
};

// Room for the reply record, the largest payload echoed, an ICMP error's
// quoted header and the 8 bytes the library asks to be kept free.
constexpr DWORD kReplySize = sizeof(ICMP_ECHO_REPLY) + 128 + 64 + 8 + 64;

IpAddress v4Of(IPAddr networkOrder) {
    IpAddress::V4Bytes bytes;
    std::memcpy(bytes.data(), &networkOrder, 4);
    return IpAddress::v4(bytes);
}

IpAddress v6Of(const IPV6_ADDRESS_EX& address) {
    IpAddress::V6Bytes bytes;
    std::memcpy(bytes.data(), address.sin6_addr, bytes.size());
    return IpAddress::v6(bytes);
}

} // namespace

IcmpHandles::IcmpHandles() : v4_(::IcmpCreateFile()) {
    if (v4_ == INVALID_HANDLE_VALUE) {
        v4Error_ = ::GetLastError();
        v4_ = nullptr;
    }
}

IcmpHandles::~IcmpHandles() {
    if (v4_)
        ::IcmpCloseHandle(v4_);
    if (v6_)
        ::IcmpCloseHandle(v6_);
}

bool IcmpHandles::open(QString& whyNot) const {
    if (v4_)
        return true;
    whyNot = QStringLiteral("The system's ICMP helper library gives no echo handle: %1")
                 .arg(windowsErrorText(v4Error_));
    return false;
}

void* IcmpHandles::handle(AddressFamily family) {
    if (family == AddressFamily::V4)
        return v4_;
    if (!v6Tried_) {
        v6Tried_ = true;
        HANDLE h = ::Icmp6CreateFile();
        // Without it (Wine 8's Icmp6CreateFile is not implemented) echoes to
        // IPv6 addresses are not sent, and the sender says why.
        if (h != INVALID_HANDLE_VALUE)
            v6_ = h;
    }
    return v6_;
}

IcmpRequest::IcmpRequest()
    : event_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)), reply_(kReplySize) {}

IcmpRequest::~IcmpRequest() {
    // The library writes into the reply buffer until the echo has ended. An
    // echo told by APC is waited for by its sender (WindowsProber).
    if (pending_ && event_ && !ended_)
        ::WaitForSingleObject(event_, INFINITE);
    if (event_)
        ::CloseHandle(event_);
}

void __stdcall IcmpRequest::apcEnded(void* request, void*, unsigned long) {
    auto* r = static_cast<IcmpRequest*>(request);
    r->ended_(r->context_);
}

bool IcmpRequest::send(IcmpHandles& handles, const IpAddress& destination, std::string_view payload,
                       const EchoRequestOptions& options, int timeoutMs,
                       void (*ended)(void* context), void* context) {
    pending_ = false;
    v6_ = destination.isV6();
    ended_ = ended;
    context_ = context;
    sendError_ = 0;
    HANDLE h = handles.handle(destination.family());
    if (!h && v6_)
        sendError_ = EAFNOSUPPORT;
    if (!event_ || !h)
        return false;
    ::ResetEvent(event_);
    HANDLE event = ended ? nullptr : event_;
    const auto apc =
        ended ? reinterpret_cast<FARPROC>(reinterpret_cast<void*>(&IcmpRequest::apcEnded))
              : nullptr;
    void* apcContext = ended ? this : nullptr;
    IP_OPTION_INFORMATION ip{};
    ip.Ttl = options.ttl;
    ip.Tos = options.tos;
    ip.Flags = options.flags;
    std::string data(payload);
    sentSize_ = static_cast<int>(data.size());
    DWORD rc = 0;
    if (v6_) {
        sockaddr_in6 source{};
        source.sin6_family = AF_INET6;
        sockaddr_in6 to{};
        to.sin6_family = AF_INET6;
        std::memcpy(&to.sin6_addr, destination.v6Bytes().data(), 16);
        rc = ::Icmp6SendEcho2(h, event, apc, apcContext, &source, &to, data.data(),
                              static_cast<WORD>(data.size()), &ip, reply_.data(),
                              static_cast<DWORD>(reply_.size()), static_cast<DWORD>(timeoutMs));
    } else {
        IPAddr to;
        std::memcpy(&to, destination.v4Bytes().data(), 4);
        rc = ::IcmpSendEcho2(h, event, apc, apcContext, to, data.data(),
                             static_cast<WORD>(data.size()), &ip, reply_.data(),
                             static_cast<DWORD>(reply_.size()), static_cast<DWORD>(timeoutMs));
    }
    // With an event the call returns at once: ERROR_IO_PENDING while the echo
    // is out; a result at once where the library answered it within the call.
    if (rc == 0 && ::GetLastError() != ERROR_IO_PENDING)
        return false;
    pending_ = true;
    return true;
}

EchoOutcome IcmpRequest::outcome() {
    pending_ = false;
    EchoOutcome out;
    if (v6_) {
        const DWORD n = ::Icmp6ParseReplies(reply_.data(), static_cast<DWORD>(reply_.size()));
        Icmpv6EchoReply reply;
        std::memcpy(&reply, reply_.data(), sizeof reply);
        if (n == 0 && (reply.Status == IP_SUCCESS || reply.Status == IP_REQ_TIMED_OUT))
            return out;
        out.answer.address = v6Of(reply.Address);
        out.answer.status = static_cast<int32_t>(reply.Status);
        out.answer.roundTripTime = static_cast<int32_t>(reply.RoundTripTime);
        out.answer.dataSize = static_cast<int16_t>(reply.Status == IP_SUCCESS ? sentSize_ : 0);
    } else {
        const DWORD n = ::IcmpParseReplies(reply_.data(), static_cast<DWORD>(reply_.size()));
        ICMP_ECHO_REPLY reply;
        std::memcpy(&reply, reply_.data(), sizeof reply);
        // No reply: a timeout, or an error the library names without a
        // sender. An ICMP error from a router comes with its address.
        if (n == 0 &&
            (reply.Status == IP_SUCCESS || reply.Status == IP_REQ_TIMED_OUT || reply.Address == 0))
            return out;
        out.answer.address = v4Of(reply.Address);
        out.answer.status = static_cast<int32_t>(reply.Status);
        out.answer.roundTripTime = static_cast<int32_t>(reply.RoundTripTime);
        out.answer.dataSize = static_cast<int16_t>(reply.DataSize);
    }
    if (out.answer.status == IP_REQ_TIMED_OUT)
        return EchoOutcome{};
    // The library times the round trip in whole milliseconds only.
    out.answer.roundTripMicros = -1;
    out.replies = 1;
    return out;
}

} // namespace fathomer

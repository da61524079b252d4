#pragma once

// One echo through the Windows ICMP helper library (IcmpSendEcho2 and
// Icmp6SendEcho2), sent without blocking: the request signals its event when
// its answer or its timeout has come, and its outcome is then read.

#include "platform/icmp/echo.h"

#include <memory>
#include <string_view>
#include <vector>

namespace fathomer {

// The library's handles, one for each family, closed with this object. The
// IPv6 one is opened with the first echo to an IPv6 address; where the
// system has no ICMPv6 echo (Wine 8's Icmp6CreateFile fails with
// ERROR_CALL_NOT_IMPLEMENTED), it says why.
class IcmpHandles {
public:
    IcmpHandles();
    ~IcmpHandles();
    IcmpHandles(const IcmpHandles&) = delete;
    IcmpHandles& operator=(const IcmpHandles&) = delete;

    // Whether the IPv4 handle is open; `whyNot` says why not.
    bool open(QString& whyNot) const;
    // The handle for `family`, or null.
    void* handle(AddressFamily family);

private:
    void* v4_;
    void* v6_ = nullptr;
    bool v6Tried_ = false;
    unsigned long v4Error_ = 0;
};

class IcmpRequest {
public:
    IcmpRequest();
    ~IcmpRequest();
    IcmpRequest(const IcmpRequest&) = delete;
    IcmpRequest& operator=(const IcmpRequest&) = delete;

    // Sends the echo. False when it could not go: there is then no outcome
    // to wait for, and the echo has no answer. Without `ended` the event is
    // signalled when the outcome can be read; with it, `ended(context)` is
    // called instead, on this thread, in one of its alertable waits (an APC):
    // no event is waited on, so a thread can have any number of echoes out.
    bool send(IcmpHandles& handles, const IpAddress& destination, std::string_view payload,
              const EchoRequestOptions& options, int timeoutMs,
              void (*ended)(void* context) = nullptr, void* context = nullptr);
    // Signalled when the outcome can be read.
    void* event() const { return event_; }
    bool pending() const { return pending_; }
    // Why the last send did not go, as an errno: EAFNOSUPPORT where the
    // system has no ICMPv6 echo; 0 when it went, or failed otherwise.
    int sendError() const { return sendError_; }
    // What the echo came to, once the event is signalled. A timeout is no
    // answer; an ICMP error names its sender and its status.
    EchoOutcome outcome();

private:
    static void __stdcall apcEnded(void* request, void* ioStatus, unsigned long reserved);

    void* event_;
    bool pending_ = false;
    void (*ended_)(void*) = nullptr;
    void* context_ = nullptr;
    bool v6_ = false;
    std::vector<unsigned char> reply_;
    int sentSize_ = 0;
    int sendError_ = 0;
};

} // namespace fathomer

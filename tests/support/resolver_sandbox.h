#pragma once

// A network namespace with nothing but loopback whose name service is the
// test's own, for tests that resolve names through the system's resolver.
//
// `ip netns exec` mounts the files of /etc/netns/NAME over those of /etc for
// the command it starts: there the resolver asks 127.0.0.1 alone and the
// hosts file holds the names given. A thread moved into the namespace with
// setns gets no such mounts and would ask the machine's own name server, so
// such a test runs again as a child copy of the test program started that
// way, and the copy makes the checks.

#include "support/netns.h"

#include <functional>
#include <string>

namespace testnet {

class ResolverSandbox {
public:
    // `hosts` is the hosts file inside; `hostName` the name this machine
    // has there.
    ResolverSandbox(const std::string& hosts, const std::string& hostName);
    ~ResolverSandbox();
    ResolverSandbox(const ResolverSandbox&) = delete;
    ResolverSandbox& operator=(const ResolverSandbox&) = delete;

    const NetNs& ns() const { return ns_; }

    // Runs the current test in a copy of this test program inside the
    // sandbox and returns what it printed; throws std::runtime_error with
    // that when it fails.
    std::string runCurrentTestInside() const;

private:
    NetNs ns_;
    std::string etc_; // /etc/netns/NAME
    std::string hostName_;
};

// Runs `checks` inside a sandbox with the hosts file `hosts`, in which ICMP
// datagram sockets are allowed: called in a test, it builds the sandbox and
// runs the test again inside, where `checks` runs and its failures are
// reported as the test's. Skips the test where namespaces cannot be built.
void checkInResolverSandbox(const std::string& hosts, const std::string& hostName,
                            const std::function<void()>& checks);

// True in the copy that runCurrentTestInside started, which it makes sure of
// first: it aborts when the resolver could ask anything but loopback, so no
// query ever leaves the machine.
bool insideResolverSandbox();

} // namespace testnet

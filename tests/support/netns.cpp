#include "support/netns.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <stdexcept>

namespace testnet {

std::string whyNoNamespaces() {
    if (::geteuid() != 0)
        return "needs root to build network namespaces";
    if (std::system("command -v ip >/dev/null 2>&1") != 0)
        return "needs the ip command (iproute2)";
    return {};
}

std::string shOut(const std::string& command) {
    const std::string full = command + " 2>&1";
    FILE* pipe = ::popen(full.c_str(), "r");
    if (!pipe)
        throw std::runtime_error("cannot run: " + command);
    std::string out;
    std::array<char, 4096> buf;
    size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), pipe)) > 0)
        out.append(buf.data(), n);
    const int status = ::pclose(pipe);
    if (status != 0)
        throw std::runtime_error("failed (" + std::to_string(status) + "): " + command + "\n" +
                                 out);
    return out;
}

void sh(const std::string& command) {
    shOut(command);
}

std::string uniqueName(const std::string& prefix) {
    static std::atomic<int> counter{0};
    return prefix + std::to_string(::getpid() % 100000) + "x" + std::to_string(counter++);
}

NetNs::NetNs(const std::string& prefix) : name_(uniqueName(prefix)) {
    sh("ip netns add " + name_);
    run("ip link set lo up");
}

NetNs::~NetNs() {
    // Ends whatever the test left running inside, then the namespace itself.
    std::system(("ip netns pids " + name_ + " 2>/dev/null | xargs -r kill -9 2>/dev/null").c_str());
    std::system(("ip netns del " + name_ + " 2>/dev/null").c_str());
}

void NetNs::run(const std::string& command) const {
    out(command);
}

std::string NetNs::out(const std::string& command) const {
    std::string quoted = "'";
    for (char c : command)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    quoted += "'";
    return shOut("ip netns exec " + name_ + " sh -c " + quoted);
}

Enter::Enter(const NetNs& ns) {
    home_ = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    const std::string path = "/run/netns/" + ns.name();
    const int target = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (home_ < 0 || target < 0 || ::setns(target, CLONE_NEWNET) != 0) {
        if (target >= 0)
            ::close(target);
        throw std::runtime_error("cannot enter namespace " + ns.name());
    }
    ::close(target);
}

Enter::~Enter() {
    if (home_ >= 0) {
        ::setns(home_, CLONE_NEWNET);
        ::close(home_);
    }
}

} // namespace testnet

/*
 * Repeats the running gtest test as a child process inside a private network namespace and turns
 * the child's outcome into the outer test's. Both processes go through checkInResolverSandbox: the
 * outer one finds no environment variable, writes the namespace's /etc files and starts its own
 * executable there, while the child finds the variable, makes sure only loopback can be asked and
 * runs the checks. The variable's value also carries the host name the child gives itself.
 */
#include "support/resolver_sandbox.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace testnet {

namespace {

namespace fs = std::filesystem;

constexpr const char* kVariable = "FATHOMER_RESOLVER_SANDBOX"; // the host name inside

// A quote inside closes the string, adds an escaped quote and opens it again: it's becomes
// 'it'\''s'.
std::string shellQuoted(const std::string& s) {
    std::string out = "'";
    for (char c : s)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

void writeFile(const fs::path& path, const std::string& text) {
    std::ofstream out(path);
    out << text;
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

// The machine's name service order, with host names looked up in the hosts
// file and then by DNS only.
std::string nameServiceOrder() {
    std::ifstream in("/etc/nsswitch.conf");
    std::string line, out;
    while (std::getline(in, line))
        if (line.rfind("hosts:", 0) != 0)
            out += line + '\n';
    // The old hosts line was dropped above, so this one stands alone; with no readable
    // nsswitch.conf it is the whole result.
    return out + "hosts: files dns\n";
}

// Empty when a name lookup here can reach nothing but this namespace's
// loopback; otherwise why it could.
std::string whyNotSealed() {
    std::ifstream resolv("/etc/resolv.conf");
    std::string line;
    int servers = 0;
    while (std::getline(resolv, line)) {
        std::istringstream words(line);
        std::string key, value;
        words >> key >> value;
        if (key != "nameserver")
            continue;
        if (value != "127.0.0.1")
            return "/etc/resolv.conf names the server " + value;
        ++servers;
    }
    if (servers == 0)
        return "/etc/resolv.conf names no server (the default would be used)";
    // ip netns exec mounts a fresh /sys, so this lists the links of the namespace and not the
    // machine's.
    for (const auto& link : fs::directory_iterator("/sys/class/net"))
        if (link.path().filename() != "lo")
            return "the namespace has the link " + link.path().filename().string();
    return {};
}

} // namespace

ResolverSandbox::ResolverSandbox(const std::string& hosts, const std::string& hostName)
    : ns_("rs"), etc_("/etc/netns/" + ns_.name()), hostName_(hostName) {
    // Another sandbox going away may remove /etc/netns just as it is made.
    for (int attempt = 1;; ++attempt) {
        try {
            fs::create_directories(etc_);
            writeFile(etc_ + "/resolv.conf",
                      "nameserver 127.0.0.1\noptions timeout:1 attempts:1\n");
            writeFile(etc_ + "/hosts", hosts);
            writeFile(etc_ + "/nsswitch.conf", nameServiceOrder());
            return;
        } catch (const std::exception&) {
            // A retry starts over with the folder and rewrites the files; the third failure
            // reaches the caller.
            if (attempt == 3)
                throw;
        }
    }
}

ResolverSandbox::~ResolverSandbox() {
    std::error_code ignored;
    fs::remove_all(etc_, ignored);
    fs::remove("/etc/netns", ignored); // only when no other namespace has files there
}

std::string ResolverSandbox::runCurrentTestInside() const {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string filter = std::string(test->test_suite_name()) + "." + test->name();
    // Resolved here because /proc/self inside the command would be the shell or env, not this
    // program.
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    return shOut("ip netns exec " + ns_.name() + " env " + kVariable + "=" +
                 shellQuoted(hostName_) + " " + shellQuoted(self) +
                 " --gtest_color=no --gtest_filter=" + shellQuoted(filter));
}

bool insideResolverSandbox() {
    const char* hostName = std::getenv(kVariable);
    if (!hostName)
        return false;
    // The static runs the check and the renaming once per process, however often a test asks. The
    // private UTS namespace comes first, so that sethostname leaves the machine's own name alone.
    static const bool ready = [hostName] {
        if (const std::string why = whyNotSealed(); !why.empty()) {
            // Returning false instead would send the copy down the outer path, to build another
            // sandbox.
            std::fprintf(stderr, "Not resolving any name here: %s\n", why.c_str());
            std::abort();
        }
        // This machine's name as the sandbox has it, for this thread and
        // the threads it starts.
        if (::unshare(CLONE_NEWUTS) != 0 || ::sethostname(hostName, std::strlen(hostName)) != 0) {
            std::perror("cannot set the sandbox's host name");
            std::abort();
        }
        return true;
    }();
    return ready;
}

void checkInResolverSandbox(const std::string& hosts, const std::string& hostName,
                            const std::function<void()>& checks) {
    if (insideResolverSandbox()) {
        checks();
        return;
    }
    if (const std::string why = whyNoNamespaces(); !why.empty())
        GTEST_SKIP() << why;
    ResolverSandbox sandbox(hosts, hostName);
    sandbox.ns().run("sysctl -qw net.ipv4.ping_group_range='0 2147483647'");
    try {
        const std::string out = sandbox.runCurrentTestInside();
        // A zero exit is not enough: a skipped test or a filter that matches nothing also exits
        // with zero, but reports 0 tests here.
        EXPECT_NE(out.find("[  PASSED  ] 1 test."), std::string::npos) << out;
    } catch (const std::exception& e) {
        ADD_FAILURE() << "inside the sandbox:\n" << e.what();
    }
}

} // namespace testnet

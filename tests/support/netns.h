#pragma once

// Network namespaces that a test builds for itself and removes afterwards.
// Inside them only 198.18.0.0/15 is used.

#include <string>

namespace testnet {

// Empty when namespaces can be built here; otherwise why not (for GTEST_SKIP).
std::string whyNoNamespaces();

// Runs a shell command in the test's own namespace; throws std::runtime_error
// with its output when it fails.
void sh(const std::string& command);
// Same, returning what it printed.
std::string shOut(const std::string& command);

// A short name unique to this process, for namespaces and links (Linux limits
// link names to 15 characters).
std::string uniqueName(const std::string& prefix);

class NetNs {
public:
    explicit NetNs(const std::string& prefix);
    ~NetNs();
    NetNs(const NetNs&) = delete;
    NetNs& operator=(const NetNs&) = delete;

    const std::string& name() const { return name_; }
    // Runs a shell command inside the namespace.
    void run(const std::string& command) const;
    std::string out(const std::string& command) const;

private:
    std::string name_;
};

// Moves the calling thread into a namespace for its lifetime; sockets it
// opens meanwhile stay in that namespace.
class Enter {
public:
    explicit Enter(const NetNs& ns);
    ~Enter();
    Enter(const Enter&) = delete;
    Enter& operator=(const Enter&) = delete;

private:
    int home_ = -1;
};

} // namespace testnet

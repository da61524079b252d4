// Fuzzes Ping all links over arbitrary page bytes: the link buffers' search
// and consumption, the walk's host extraction and its history check. The
// whole operation runs through harvestCommand on the test rig's recording
// sink, with a fake transfer handing over the input as the page and fake
// echoes that all time out, and is compared with a plain model of the walk
// over a std::string.
//
// Input: the page.

#include "ahead/link_scan.h"
#include "check.h"
#include "operations/clear_all.h"
#include "operations/harvest.h"
#include "platform/text/host_text.h"
#include "platform/text/visible_text.h"
#include "probe/vb_text.h"
#include "support/engine_rig.h"

#include <QCoreApplication>

#include <array>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

using namespace fathomer;
using namespace fuzzing;

namespace {

constexpr std::array<std::string_view, 3> kPrefixes{"http://", "ftp://", "https://"};

// Most inputs are walked one host after another on this thread alone: the
// work ahead is given no thread (as when the system has none to spare), for
// its threads' start and wake-ups cost a small page's walk a hundred times
// over. One input in kAheadEvery (by its size, so that an input always goes
// the same way) is measured ahead as the window does. Both walks must give
// the model's hosts; the scan that finds the hosts ahead is also checked on
// every input against the model, without threads.
constexpr size_t kAheadEvery = 16;
const AheadBounds kOneByOne{.hostsInFlight = 0};
// Two look-up threads are enough for look-ups to overlap and end out of
// order, at an eighth of the threads the window starts.
const AheadBounds kAhead{.lookUpsAtOnce = 2};
std::thread noThread(std::function<void()>) {
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
}

// A host resolves unless it holds a 'q': pages give both kinds often.
bool resolves(std::string_view host) {
    return host.find('q') == std::string_view::npos;
}

// Whether the host text the walk takes resolves: the resolver is handed the
// host within it, the blanks around the text trimmed (none left is the local
// host), and a text naming no host or one with a control character is
// refused before any resolver.
bool textResolves(const std::string& taken) {
    const QString text =
        trimBlanks(QString::fromLatin1(taken.data(), static_cast<qsizetype>(taken.size())));
    const QString host = hostToResolve(text);
    const QByteArray bytes = host.toUtf8();
    return text.isEmpty() ||
           (!host.isEmpty() && !holdsControlCharacter(host) &&
            resolves(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size()))));
}

// Answers every look-up by the rule above, at the host's turn or ahead of
// it, and notes the host field's text at each session start, which is the
// host being measured.
class Resolver final : public SocketService {
public:
    explicit Resolver(const testrig::RigFields::Input& host) : host_(host) {}
    QStringList measured;

    int WSAStartup(uint16_t, WSADATA& data) override {
        measured << host_.text();
        data.wVersion = data.wHighVersion = 0x0101;
        return 0;
    }
    int WSACleanup() override { return 0; }

protected:
    int localHostName(char*, int) override { return -1; }
    bool resolveHost(const HostName& name, IpAddress& address) override {
        const std::optional<Resolution> r = lookUpHost(name);
        address = r->address;
        return r->ok;
    }
    std::optional<Resolution> lookUpHost(const HostName& name) override {
        const QByteArray bytes = name.host.toUtf8();
        if (!resolves(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size()))))
            return Resolution{false, {}, wsa::kHostNotFound, {}};
        return Resolution{true, IpAddress(127, 0, 0, 1), 0, {}};
    }
    int lastError() override { return wsa::kHostNotFound; }
    QString lastDetail() override { return {}; }

private:
    const testrig::RigFields::Input& host_;
};

// --- the model: the walk as plainly as it can be written ---

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

size_t findIgnoringCase(const std::string& text, std::string_view what) {
    for (size_t q = 0; q + what.size() <= text.size(); ++q) {
        size_t i = 0;
        while (i < what.size() && lower(text[q + i]) == lower(what[i]))
            ++i;
        if (i == what.size())
            return q;
    }
    return std::string::npos;
}

bool endsHost(char c) {
    return c == '/' || c == '>' || c == '<' || c == ' ';
}

struct Model {
    std::vector<std::string> measured; // in order
    std::vector<std::string> history;  // hosts added, in order
    std::string text1;                 // the host field at the end
};

Model walkModel(const std::string& page) {
    Model m;
    std::set<std::string> listed;
    for (const std::string_view prefix : kPrefixes) {
        std::string text = page;
        std::string lastSkipped;
        bool textShowsLast = true;
        for (;;) {
            const size_t p = findIgnoringCase(text, prefix);
            if (p == std::string::npos)
                break;
            const size_t h = p + prefix.size();
            size_t end = std::min(h + 1, text.size());
            while (end < text.size() && !endsHost(text[end]))
                ++end;
            // No name is that long: the host is taken by its start.
            end = std::min(end, h + static_cast<size_t>(kLongestHostTaken));
            const std::string host = text.substr(h, end - h);
            text.replace(0, std::min(h + prefix.size(), text.size()), " ");
            if (host.empty() || listed.count(host)) {
                lastSkipped = host;
                textShowsLast = false;
                continue;
            }
            m.text1 = host;
            textShowsLast = true;
            m.measured.push_back(host);
            // One that does not resolve gets no row: it is tried at each link.
            if (textResolves(host)) {
                m.history.push_back(host);
                listed.insert(host);
            }
        }
        if (!textShowsLast)
            m.text1 = lastSkipped;
    }
    return m;
}

QStringList latin1(const std::vector<std::string>& texts) {
    QStringList out;
    for (const std::string& t : texts)
        out << QString::fromLatin1(t.data(), static_cast<qsizetype>(t.size()));
    return out;
}

// --- the program on the rig ---

// One rig serves every input.
// Each run gives back all it allocated when it ends, so that it starts from
// the same state and libFuzzer sees as many frees as allocations: it looks
// for a leak after any run with fewer, which is slow with Qt's large heap.
struct Rig : testrig::RigFields {
    RecordingToolkit toolkit;
    Resolver sockets{Text1};
    FakeEcho echo; // every echo times out, at once; measured ahead where a walk is
    FakeTransfer transfer;
    Services services{toolkit, sockets, echo, transfer};
    Probe probe{fields, services};
    TextBuffer a, b, c;
    LinkBuffers links{a, b, c};

    Rig() : RigFields(toolkit) {
        attach(probe);
        echo.measuresAhead = true;
        echo.responder = [](const FakeEcho::Request&) { return FakeEcho::timeout(); };
    }

    void reset() {
        clearAll(probe);
        toolkit.boxes = {};
        toolkit.progress = {};
        sockets.measured = {};
        echo.requests = {};
        echo.probedRuns = {};
        // What the walk's timers queued for the event loop would pile up
        // from run to run.
        QCoreApplication::processEvents();
    }
};

Rig* rig = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static int argc = 1;
    static char name[] = "fuzz_link_walk";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    static Rig r;
    rig = &r;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string page(reinterpret_cast<const char*>(data), size);
    const Model model = walkModel(page);

    Rig& r = *rig;
    r.transfer.result = {true, page, {}};
    const bool ahead = size % kAheadEvery == 0;
    r.services.startThread = ahead ? ThreadStart(startSystemThread) : ThreadStart(noThread);
    harvestCommand(r.probe, r.links, ahead ? kAhead : kOneByOne);

    check(r.sockets.measured == latin1(model.measured), "the hosts measured, in order");
    check(r.history(r.List1) == latin1(model.history), "the history's hosts");
    check(r.List2.count() == r.List1.count(), "an average beside every host");
    for (int i = 0; i < r.List2.count(); ++i)
        check(r.List2.itemText(i) == QStringLiteral("3000"), "every echo lost");
    const auto unresolved = static_cast<size_t>(model.measured.size() - model.history.size());
    check(r.toolkit.boxes.size() == unresolved, "one message for each host not resolved");
    check(r.Text1.text() == latin1({model.text1}).front(), "the host field at the end");
    check(!r.probe.busy && r.Command5.isEnabled() && !r.Command6.isEnabled(), "idle at the end");
    check(r.a.size() == 0 && r.b.size() == 0 && r.c.size() == 0, "the buffers let go of the page");
    // The scan ahead meets the links the walk meets: its hosts not met
    // before, in the walk's order, are the hosts the model measures first.
    std::vector<std::string> scanned;
    std::set<std::string> met;
    LinkScan scan(page);
    while (const std::optional<LinkScan::Link> link = scan.next())
        if (!link->host.empty() && met.insert(std::string(link->host)).second)
            scanned.emplace_back(link->host);
    std::vector<std::string> firstMeasured;
    std::set<std::string> seen;
    for (const std::string& host : model.measured)
        if (seen.insert(host).second)
            firstMeasured.push_back(host);
    check(scanned == firstMeasured, "the scan ahead finds the walk's hosts, in its order");
    r.reset();
    return 0;
}

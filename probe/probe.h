#pragma once

// The probe state shared by every operation, and the procedures of the echo
// engine that work on it: the socket session, the resolver, the echo sender
// and the reporting of replies with the running average and the history.

#include "platform/icmp/echo.h"
#include "platform/resolver/socket_service.h"
#include "platform/threads/thread_start.h"
#include "platform/toolkit/toolkit.h"
#include "platform/transfer/transfer.h"
#include "probe/echo_settings.h"
#include "probe/listed_hosts.h"
#include "probe/probe_sink.h"
#include "probe/records.h"

#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace fathomer {

// The outside world, chosen by whoever builds the window or the test.
struct Services {
    Toolkit& toolkit;
    SocketService& sockets;
    EchoService& echo;
    Transfer& transfer;
    ThreadStart startThread = startSystemThread;
};

// The resolver and the echoes one run of the engine goes through: the
// window's own, or those Ping all links gives a host it measured ahead.
struct RunServices {
    SocketService& sockets;
    EchoService& echo;
};

// Message-box titles of the engine's own messages.
inline constexpr const char* kTitleSondrix = "Sondrix";
inline constexpr const char* kTitleTarnel = "Tarnel";

// Each echo waits this long for its answer.
inline constexpr int kEchoTimeoutMs = 2700;
// The most echoes a run may have: a run without a window may ask for more
// than the window's five.
inline constexpr int kMostEchoesPerRun = 100;
// A lost or failed echo counts this much in the average.
inline constexpr int16_t kLostSample = 3000;
// The payload pattern the requests carry a prefix of.
inline constexpr const char* kEchoPattern =
    "abcdefghijklmnopqrstuvwabcdefghijklmnopqrstuvwabcdefghijklmnopqrstuvw"
    "abcdefghijklmnopqrstuvwabcdefghijklmnopqrstuvwabcdefghijklm";

class Probe {
public:
    Probe(ProbeSink& reports, Services& services) : sink(reports), svc(services) {}
    Probe(const Probe&) = delete;
    Probe& operator=(const Probe&) = delete;

    ProbeSink& sink; // told everything the engine measures and shows
    Services& svc;

    // --- what the window shows, as the engine keeps it (the sink is told) ---
    QString host;                                  // Text1: the host to probe
    QString url;                                   // Text8: the page Ping all links fetches
    QString ttlSetting = QStringLiteral("255");    // Text2
    QString echoesSetting = QStringLiteral("5");   // Text4
    QString payloadSetting = QStringLiteral("32"); // Text5
    QString address;                               // Label3: the address last resolved
    QString average;                               // Text7: the running average
    ListedHosts listed;                            // List1: the hosts with a history row

    // --- Form1's probe variables ---
    int16_t SampleCount = 0;
    int16_t AverageTime = 0;
    // Slots 1 to the run's echoes (five in the window); slot 0 unused.
    std::array<int16_t, kMostEchoesPerRun + 1> SampleTimes{};
    int16_t SampleIndex = 0;
    int16_t EchoResult = 0;
    uint32_t IcmpHandle = 0; // non-zero while an echo handle is open
    QString EchoData;
    uint32_t DestAddress = 0; // an IPv4 destination, network byte order (0 for IPv6)
    QString StatusText;
    QString ReplyAddress;
    bool TraceMode = false;
    int16_t TraceTtl = 0;
    QString MessageText;
    int32_t SocketResult = 0;
    QString HostBuffer;
    WSADATA WinsockData;

    // --- the ICMP module's records ---
    IP_OPTION_INFORMATION EchoOptions;
    ICMP_ECHO_REPLY EchoReply;
    std::array<uint8_t, 4> AddressBytes{}; // an IPv4 destination (0.0.0.0 for IPv6)

    // --- what the operations keep beside it ---
    IpAddress destination;      // where the echoes go, of either family
    bool busy = false;          // an operation is running
    bool stopRequested = false; // Stop was pressed during the running operation
    bool resolveFailed = false; // the last vbGetHostByName found no address
    // An echo of the last run that the system would not send (StatusText
    // says why), and whether that was for want of this computer's own
    // descriptors or memory: such an echo is no sample, since it says
    // nothing of the host.
    bool echoNotSent = false;
    bool shortOfResources = false;
    // The user has been told, in this operation, that the system sends no
    // IPv6 echoes: a page of such hosts gets one box, not one a host.
    bool toldNoIpv6Echo = false;
    // Text1 as vbGetHostByName resolved it: the host the samples are of,
    // whatever the field holds by the fifth.
    QString measuredHost;
    // The host comes from a page's link, not from the user: the resolver's
    // message then says which host it was about.
    bool hostFromPage = false;
    // The walk's "page" is a list of hosts the user gave: the message says so.
    bool pageIsList = false;
    // The echoes of each ping run, which its average and row are over: five,
    // unless a run without a window asks for another count.
    int echoesPerRun = kEchoesPerRun;

    // The window's own resolver and echoes, for a run that uses no others.
    RunServices ownServices() const { return {svc.sockets, svc.echo}; }

    // --- socket session and resolver, through the run's own resolver ---
    void vbWSAStartup(SocketService& sockets);
    void vbWSACleanup(SocketService& sockets);
    void vbGetHostName(SocketService& sockets);
    void vbGetHostByName(SocketService& sockets);
    static int LoByte(int w) { return w & 255; }
    static int HiByte(int w) { return (static_cast<int16_t>(w) / 256) & 255; }

    // --- echo sender and reporting ---
    // Opens the run's echo handle, which vbIcmpSendEcho then sends through.
    void vbIcmpCreateFile(EchoService& echoes);
    void vbIcmpSendEcho();
    void GetRCode();
    void vbIcmpCloseHandle();
    void averagingStep();
    // The line for an echo to DestAddress that is not sent: it is no host's.
    void reportNotSent();
    // The line for an echo the system would not send, errno `error`.
    void reportRefusedSend(int error);
    // Where the system has no ICMPv6 echo at all, says so once an operation.
    void tellIfNoIpv6Echo(int error);

    // Each of these keeps what it shows and tells the sink.
    void showHost(const QString& text);
    void showAddress(const QString& text);
    void clearLog();
    void log(const QString& line);
    void showAverage(const QString& text);
    // `exactMeanMs`: the run's exact mean, for a row it measured.
    void addRow(const QString& rowHost, const QString& rowAverage,
                std::optional<double> exactMeanMs = std::nullopt);
    void settle(EchoSetting setting, const QString& text);
    // Clear All.
    void clearAll();

    // Shows a message box; `detail` is the known cause, shown below the text.
    void message(const QString& text, const char* title = nullptr, const QString& detail = {});
    // What a box closed by Escape or its close button does besides closing:
    // during Ping all links, what Stop does.
    std::function<void()> onBoxDismissed;
    // Told what each ping run measured, beside the sink, for whoever
    // reports it otherwise (a run without a window): each echo as it ends
    // (its answer, or null for one lost or not sent), then the run's end,
    // with the services the run went through.
    struct RunWatch {
        std::function<void(const EchoAnswer* answer)> echoEnded;
        std::function<void(const RunServices& run)> runEnded;
        // Each trace probe as it ends: its TTL, and its answer or null.
        std::function<void(int ttl, const EchoAnswer* answer)> traceProbeEnded;
    } watch;

private:
    // `exactMs`: the sample to the microsecond, where it was timed so.
    void takeSample(int16_t value, std::optional<double> exactMs = std::nullopt);
    void echoEnded(const EchoAnswer* answer);

    std::unique_ptr<EchoHandle> echo_;
    double exactAnswerMs_ = 0; // the round trip of the answer GetRCode reads
    double exactSumMs_ = 0;    // the run's samples so far, to the microsecond
};

} // namespace fathomer

// The echo sender: one run of echoes (or one trace probe), its result lines,
// the running average and the history.

#include "probe/destination.h"
#include "probe/echo_settings.h"
#include "probe/hop_line.h"
#include "probe/probe.h"
#include "probe/status_names.h"
#include "probe/vb_text.h"

#include <cerrno>
#include <cstring>

namespace fathomer {

namespace {
const QString kCrLf = QStringLiteral("\r\n");

// The system's words for an errno. Windows' C runtime has none for the
// POSIX network numbers (its strerror says "Unknown error"), so the one a
// system without ICMPv6 echoes gives is worded here alike on both.
QString errorText(int error) {
    if (error == EAFNOSUPPORT)
        return QStringLiteral("Address family not supported by protocol");
    return QString::fromLocal8Bit(std::strerror(error));
}
} // namespace

void Probe::vbIcmpCreateFile(EchoService& echoes) {
    QString whyNot;
    errno = 0;
    echo_ = echoes.open(whyNot);
    if (!echo_) {
        shortOfResources = isLocalShortage(errno);
        IcmpHandle = 0;
        message(QStringLiteral("Unable to Create File Handle"), kTitleTarnel, whyNot);
        return;
    }
    IcmpHandle = 1;
}

void Probe::vbIcmpCloseHandle() {
    // Closing a handle that never opened fails, as it does on Windows.
    EchoResult = IcmpHandle != 0 ? 1 : 0;
    echo_.reset();
    IcmpHandle = 0;
    if (EchoResult == 0)
        message(QStringLiteral("ICMP Closed with Error"), kTitleSondrix);
}

void Probe::vbIcmpSendEcho() {
    if (const QString settled = settledPayloadSize(payloadSetting); settled != payloadSetting)
        settle(EchoSetting::PayloadSize, settled);
    EchoData = QString::fromLatin1(payloadOf(payloadSetting));

    if (!isNumeric(echoesSetting) || leadingValue(echoesSetting) < 1)
        settle(EchoSetting::Echoes, QStringLiteral("1"));
    if (TraceMode)
        settle(EchoSetting::Echoes, QStringLiteral("1"));
    const long long count = roundHalfEven(leadingValue(trimBlanks(echoesSetting)));

    echoNotSent = false;
    // Without a handle nothing goes out, and an echo never sent is no timeout.
    if (!echo_)
        return;
    shortOfResources = false;
    // Nothing goes to an address that is no host's either; a ping run says
    // so for each echo instead of a timeout that was never waited for.
    if (!isHostAddress(destination)) {
        EchoResult = 0;
        if (TraceMode)
            return;
        for (long long i = 0; i < count; ++i) {
            svc.toolkit.pumpEvents();
            reportNotSent();
            takeSample(kLostSample);
            echoEnded(nullptr);
        }
        return;
    }
    const QByteArray payload = EchoData.toLatin1();
    const EchoRequestOptions options{EchoOptions.Ttl, EchoOptions.Tos, EchoOptions.Flags};
    for (long long i = 0; i < count; ++i) {
        svc.toolkit.pumpEvents();
        EchoAnswer answer;
        EchoResult = static_cast<int16_t>(
            echo_->sendEcho(destination, std::string_view(payload.constData(), payload.size()),
                            options, answer, kEchoTimeoutMs));
        if (EchoResult != 0) {
            EchoReply.Address = answer.address.v4Bytes();
            EchoReply.Status = answer.status;
            EchoReply.RoundTripTime = answer.roundTripTime;
            EchoReply.DataSize = answer.dataSize;
            exactAnswerMs_ = answer.roundTripMicros >= 0
                                 ? static_cast<double>(answer.roundTripMicros) / 1000.0
                                 : answer.roundTripTime;
            ReplyAddress = answer.address.text();
            GetRCode();
            if (!TraceMode)
                echoEnded(&answer);
            else if (watch.traceProbeEnded)
                watch.traceProbeEnded(TraceTtl, &answer);
        } else if (TraceMode) {
            tellIfNoIpv6Echo(answer.sendError);
            if (watch.traceProbeEnded)
                watch.traceProbeEnded(TraceTtl, nullptr);
            --TraceTtl; // the trace probes this TTL again
        } else if (answer.sendError != 0) {
            reportRefusedSend(answer.sendError);
        } else {
            if (sink.showsLog())
                log(QStringLiteral("ICMP Request Timeout") + kCrLf);
            takeSample(kLostSample);
            echoEnded(nullptr);
        }
    }
}

void Probe::echoEnded(const EchoAnswer* answer) {
    if (watch.echoEnded)
        watch.echoEnded(answer);
}

void Probe::reportRefusedSend(int error) {
    echoNotSent = true;
    if (isLocalShortage(error)) {
        // Nothing is known of the host: no sample, so the run gets no row.
        shortOfResources = true;
        StatusText = shortageText(error);
        log(QStringLiteral("  Not sent to ") + destination.text() + QStringLiteral(": ") +
            StatusText + kCrLf);
        echoEnded(nullptr);
        return;
    }
    StatusText = QStringLiteral("refused by the system (%1)").arg(errorText(error));
    log(QStringLiteral("  Not sent to ") + destination.text() + QStringLiteral(": ") + StatusText +
        kCrLf);
    tellIfNoIpv6Echo(error);
    takeSample(kLostSample);
    echoEnded(nullptr);
}

void Probe::tellIfNoIpv6Echo(int error) {
    // An IPv6 address whose family the system refuses: it has no ICMPv6
    // echo (no IPv6 in the kernel; Windows under Wine 8, whose
    // Icmp6CreateFile is not implemented). The log says "not sent" for each
    // echo; the box says why, and that IPv4 hosts are not affected.
    if (error != EAFNOSUPPORT || !destination.isV6() || toldNoIpv6Echo)
        return;
    toldNoIpv6Echo = true;
    message(QStringLiteral("Unable to Send IPv6 Echoes"), kTitleTarnel,
            QStringLiteral("This system sends no ICMPv6 echoes: hosts with only an IPv6 address, "
                           "as ") +
                destination.text() +
                QStringLiteral(", are not pinged, and their echoes count as lost. Hosts with an "
                               "IPv4 address are pinged as usual."));
}

void Probe::reportNotSent() {
    StatusText = statusName(ipstatus::kBadDestination) + QStringLiteral(" (") +
                 plainDecimal(ipstatus::kBadDestination) + QLatin1Char(')');
    log(QStringLiteral("  Not sent to ") + destination.text() + QStringLiteral(": ") + StatusText +
        kCrLf);
}

void Probe::GetRCode() {
    StatusText = statusName(EchoReply.Status) + QStringLiteral(" (") +
                 plainDecimal(EchoReply.Status) + QLatin1Char(')');
    svc.toolkit.pumpEvents();

    if (TraceMode) {
        log(hopLine(TraceTtl, ReplyAddress));
        return;
    }

    int16_t sample;
    if (EchoReply.Status != 0) {
        if (sink.showsLog())
            log(QStringLiteral("  Reply from ") + ReplyAddress + QStringLiteral(": ") + StatusText +
                kCrLf);
        sample = kLostSample;
    } else {
        if (sink.showsLog())
            log(QStringLiteral("  ") + ReplyAddress + QStringLiteral(": Bytes = ") +
                plainDecimal(EchoReply.DataSize) + QStringLiteral(" Time = ") +
                plainDecimal(EchoReply.RoundTripTime) + kCrLf);
        sample = static_cast<int16_t>(EchoReply.RoundTripTime);
        takeSample(sample, exactAnswerMs_);
        return;
    }
    takeSample(sample);
}

void Probe::takeSample(int16_t value, std::optional<double> exactMs) {
    if (SampleCount == 0)
        exactSumMs_ = 0;
    exactSumMs_ += exactMs.value_or(value);
    ++SampleIndex;
    // A run has at most kMostEchoesPerRun echoes, so no slot past them is needed.
    if (SampleIndex >= 1 && SampleIndex < static_cast<int>(SampleTimes.size()))
        SampleTimes[SampleIndex] = value;
    averagingStep();
}

void Probe::averagingStep() {
    const int16_t old = SampleCount;
    ++SampleCount;
    if (old == 0)
        AverageTime = SampleTimes[1];
    if (SampleCount >= 2 && SampleCount <= echoesPerRun) {
        long long sum = 0;
        for (int i = 1; i <= SampleCount; ++i)
            sum += SampleTimes[i];
        AverageTime = static_cast<int16_t>(meanHalfEven(sum, SampleCount));
    }
    showAverage(plainDecimal(AverageTime));
    if (SampleCount == echoesPerRun) {
        // The host field may have been edited during the run; the row names
        // the host that was measured.
        addRow(measuredHost, average, exactSumMs_ / 5);
        SampleCount = 0;
    }
}

} // namespace fathomer

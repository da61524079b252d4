#include "operations/harvest.h"

#include "operations/busy.h"
#include "operations/ping.h"

#include <array>
#include <optional>

namespace fathomer {

namespace {

// What ends a host: a path, the end of a tag or the start of the next, a blank.
constexpr std::array<bool, 256> kHostEnds = [] {
    std::array<bool, 256> t{};
    for (unsigned char c : {'/', '>', '<', ' '})
        t[c] = true;
    return t;
}();

// Length of the host starting at `h`: its first byte whatever it is, then
// everything up to the next host end or the end of the text.
long hostLength(std::string_view text, long h) {
    const auto size = static_cast<long>(text.size());
    if (h >= size)
        return 0;
    long end = h + 1;
    while (end < size && !kHostEnds[static_cast<unsigned char>(text[end])])
        ++end;
    return end - h;
}

} // namespace

void walkLinks(Probe& p, TextBuffer& buffer, std::string_view prefix) {
    const auto L = static_cast<long>(prefix.size());
    // Text1 shows a host only where it can be seen: before it is measured and
    // at the end of the walk. Between the two no event is handled.
    std::optional<QString> lastHost;
    for (;;) {
        const long position = buffer.Find(prefix);
        if (position == TextBuffer::kNotFound)
            break;
        const long h = position + L;
        buffer.setSelStart(h);
        buffer.setSelLength(hostLength(buffer.Text(), h));
        QString host = QString::fromLatin1(buffer.SelText().data(),
                                           static_cast<qsizetype>(buffer.SelText().size()));

        // Consume everything up to L bytes past the host's first byte.
        buffer.setSelStart(0);
        buffer.setSelLength(h + L);
        buffer.setSelText(" ");

        // The index equal to the count reads as empty, so an empty host is
        // always listed and never measured.
        if (p.f.List1.containsText(host)) {
            lastHost = std::move(host);
            continue;
        }
        p.f.Text1.setText(host);
        lastHost.reset();
        pinga(p);
    }
    if (lastHost)
        p.f.Text1.setText(*lastHost);
}

void emptyLinkBuffers(const LinkBuffers& buffers) {
    buffers.http.setText(std::string());
    buffers.ftp.setText(std::string());
    buffers.https.setText(std::string());
}

void harvestCommand(Probe& p, const LinkBuffers& buffers) {
    if (p.busy)
        return;
    busyStart(p);
    p.f.Command6.setEnabled(true);

    // The transfer keeps the window's events flowing until it has ended.
    const QString url = p.f.Text8.text();
    TransferResult fetched = p.svc.transfer.OpenURL(url);
    if (!fetched.ok) {
        // A transfer stopped by the user needs no message; nothing else is
        // measured from a failed one, least of all an error page.
        if (!p.stopRequested)
            p.message(QStringLiteral("Could not fetch ") + url + QStringLiteral(": ") +
                      fetched.reason);
        busyEnd(p);
        return;
    }
    // Stop pressed while the page came in empties the buffers before it
    // arrives: nothing is measured.
    if (!p.stopRequested) {
        buffers.http.setText(std::move(fetched.page));
        buffers.ftp.setText(std::string(buffers.http.Text()));
        buffers.https.setText(std::string(buffers.http.Text()));
    }
    walkLinks(p, buffers.http, "http://");
    walkLinks(p, buffers.ftp, "ftp://");
    walkLinks(p, buffers.https, "https://");
    busyEnd(p);
}

} // namespace fathomer

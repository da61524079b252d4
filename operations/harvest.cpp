#include "operations/harvest.h"

#include "operations/abridged.h"
#include "operations/busy.h"
#include "operations/ping.h"

#include <array>
#include <string>

namespace fathomer {

namespace {

// What ends a host: a path, the end of a tag or the start of the next, a blank.
constexpr std::array<bool, 256> kHostEnds = [] {
    std::array<bool, 256> t{};
    for (unsigned char c : {'/', '>', '<', ' '})
        t[c] = true;
    return t;
}();

// Length of the host at the start of `rest`: its first byte whatever it is,
// then everything up to the next host end or the end of the text.
long hostLength(std::string_view rest) {
    if (rest.empty())
        return 0;
    size_t end = 1;
    while (end < rest.size() && !kHostEnds[static_cast<unsigned char>(rest[end])])
        ++end;
    return static_cast<long>(end);
}

QString latin1(std::string_view bytes) {
    return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

} // namespace

void walkLinks(Probe& p, TextBuffer& buffer, std::string_view prefix) {
    QSet<QString> unresolved;
    walkLinks(p, buffer, prefix, unresolved);
}

void walkLinks(Probe& p, TextBuffer& buffer, std::string_view prefix, QSet<QString>& unresolved) {
    const auto L = static_cast<long>(prefix.size());
    std::string lastSkipped; // for Text1 at the end
    bool textShowsLast = true;
    for (;;) {
        const long position = buffer.Find(prefix);
        if (position == TextBuffer::kNotFound)
            break;
        const long h = position + L;
        buffer.setSelStart(h);
        buffer.setSelLength(buffer.size() - h);
        buffer.setSelLength(hostLength(buffer.SelText().substr(0, kLongestHostTaken)));
        // The index equal to the count reads as empty, so an empty host is
        // always listed and never measured.
        const std::string_view selected = buffer.SelText();
        bool listed = p.f.List1.containsLatin1(selected);
        const QString host = listed ? QString() : latin1(selected);
        listed = listed || unresolved.contains(host);
        if (listed)
            lastSkipped.assign(selected);

        // Consume everything up to L bytes past the host's first byte.
        buffer.setSelStart(0);
        buffer.setSelLength(h + L);
        buffer.setSelText(" ");

        if (listed) {
            textShowsLast = false;
            continue;
        }
        // Text1 shows a host only where it can be seen: when it is measured
        // and at the end of the walk. Between the two no event is handled.
        p.f.Text1.setText(host);
        textShowsLast = true;
        pinga(p);
        if (p.resolveFailed)
            unresolved.insert(host);
    }
    if (!textShowsLast)
        p.f.Text1.setText(latin1(lastSkipped));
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
            p.message(url.trimmed().isEmpty()
                          ? QStringLiteral("No address was given in Linking URL.")
                          : QStringLiteral("Could not fetch ") + abridged(url) +
                                QStringLiteral(": ") + fetched.reason);
        busyEnd(p);
        return;
    }
    // Stop pressed while the page came in leaves the buffers empty: nothing
    // is measured. The three buffers share the page's bytes.
    if (!p.stopRequested) {
        buffers.http.setText(std::move(fetched.page));
        buffers.ftp.setText(buffers.http);
        buffers.https.setText(buffers.http);
    }
    // A box closed by Escape or its close button ends the walk as Stop does:
    // a page of a thousand names that do not resolve is a thousand boxes.
    struct StopOnDismissal {
        Probe& p;
        StopOnDismissal(Probe& probe, const LinkBuffers& buffers) : p(probe) {
            p.onBoxDismissed = [&probe, &buffers] {
                probe.stopRequested = true;
                emptyLinkBuffers(buffers);
            };
        }
        ~StopOnDismissal() { p.onBoxDismissed = nullptr; }
    } stopOnDismissal(p, buffers);
    QSet<QString> unresolved;
    walkLinks(p, buffers.http, "http://", unresolved);
    walkLinks(p, buffers.ftp, "ftp://", unresolved);
    walkLinks(p, buffers.https, "https://", unresolved);
    // What is left of the page is of no more use; a large one is let go now.
    emptyLinkBuffers(buffers);
    busyEnd(p);
}

} // namespace fathomer

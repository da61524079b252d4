#include "operations/host_session.h"

namespace fathomer {

void withResolvedHost(Probe& p, const std::function<void()>& probe) {
    p.vbWSAStartup();
    if (p.f.Text1.text().isEmpty())
        p.vbGetHostName();
    if (p.f.Text1.text().isEmpty()) {
        p.message(QStringLiteral("No Hostname Specified!"), kTitleSondrix);
    } else {
        p.vbGetHostByName();
        if (!p.resolveFailed) {
            p.vbIcmpCreateFile();
            // Without an echo handle nothing can be sent, so nothing was
            // measured: no lines, no samples, no history row.
            if (p.IcmpHandle != 0)
                probe();
            p.vbIcmpCloseHandle();
        }
    }
    p.vbWSACleanup();
}

} // namespace fathomer

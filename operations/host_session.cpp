#include "operations/host_session.h"

namespace fathomer {

void withResolvedHost(Probe& p, const RunServices& run, const std::function<void()>& probe) {
    p.vbWSAStartup(run.sockets);
    if (p.host.isEmpty())
        p.vbGetHostName(run.sockets);
    if (p.host.isEmpty()) {
        p.message(QStringLiteral("No Hostname Specified!"), kTitleSondrix);
    } else {
        p.vbGetHostByName(run.sockets);
        if (!p.resolveFailed) {
            p.vbIcmpCreateFile(run.echo);
            // Without an echo handle nothing can be sent, so nothing was
            // measured: no lines, no samples, no history row.
            if (p.IcmpHandle != 0)
                probe();
            p.vbIcmpCloseHandle();
        }
    }
    p.vbWSACleanup(run.sockets);
}

} // namespace fathomer

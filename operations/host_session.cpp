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
            probe();
            p.vbIcmpCloseHandle();
        }
    }
    p.vbWSACleanup();
}

} // namespace fathomer

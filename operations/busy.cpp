#include "operations/busy.h"

namespace fathomer {

void busyStart(Probe& p) {
    p.SavedCaption = p.f.caption.text();
    p.f.caption.setText(p.SavedCaption + QStringLiteral(" ... Working ..."));
    p.f.Command1.setEnabled(false);
    p.f.Command2.setEnabled(false);
    p.f.Command3.setEnabled(false);
    p.f.Command5.setEnabled(false);
    p.busy = true;
    p.stopRequested = false;
}

void busyEnd(Probe& p) {
    p.f.Command1.setEnabled(true);
    p.f.Command2.setEnabled(true);
    p.f.Command3.setEnabled(true);
    p.f.Command5.setEnabled(true);
    p.f.Command6.setEnabled(false);
    p.f.caption.setText(p.SavedCaption);
    p.busy = false;
}

} // namespace fathomer

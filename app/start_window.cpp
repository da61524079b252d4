#include "app/start_window.h"

namespace fathomer {

void showMainWindow(Form1& form, const QString& host) {
    if (!host.isEmpty()) {
        form.Text1.setText(host);
        form.Text1.setFocus();
    }
    form.show();
}

} // namespace fathomer

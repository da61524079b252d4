#include "operations/clear_all.h"

namespace fathomer {

void clearAll(MainFields& f) {
    f.List1.clear();
    f.List2.clear();
    f.Text3.setText(QString());
    f.Text8.setText(QString());
    f.Text7.setText(QString());
    f.Text1.setText(QString());
    f.Label3.setText(QString());
}

} // namespace fathomer

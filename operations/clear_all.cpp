#include "operations/clear_all.h"

namespace fathomer {

void clearAll(Probe& p) {
    p.clearAll();
}

} // namespace fathomer

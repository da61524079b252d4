#pragma once

#include "forms/form1.h"

namespace fathomer {

// Shows the main window; a host from the command line waits in Host Name,
// with the keyboard there, so Enter pings it.
void showMainWindow(Form1& form, const QString& host);

} // namespace fathomer

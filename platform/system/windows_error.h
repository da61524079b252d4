#pragma once

#include <QString>

namespace fathomer {

// The system's words for a Win32 error number (GetLastError's).
QString windowsErrorText(unsigned long error);

} // namespace fathomer

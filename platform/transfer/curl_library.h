#pragma once

#include <QString>

namespace fathomer {

// libcurl is loaded by the first call into it (curl_library.cpp). Why it
// could not be, in the loader's words; empty once it is loaded. Loads it if
// nothing has yet.
QString libcurlMissing();

} // namespace fathomer

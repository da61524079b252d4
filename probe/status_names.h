#pragma once

#include <QString>

#include <cstdint>

namespace fathomer {

// The name of an IP status code as the results log shows it. A code outside
// the table is named "Unknown Status".
QString statusName(int32_t status);

} // namespace fathomer

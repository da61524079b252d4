#pragma once

#include <cstdio>

namespace fathomer {

// How many columns the terminal or console window `stream` writes to has;
// 80 where it is none or does not say.
int terminalColumns(std::FILE* stream);

} // namespace fathomer

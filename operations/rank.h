#pragma once

#include <QString>

namespace fathomer {

enum class RankFormat {
    Text, // the host, a tab, its average in ms
    Csv,  // the rows of the history's CSV file
};

// A run of Ping all links without a window, whose ranking is the output.
struct RankRequest {
    QString url;
    RankFormat format = RankFormat::Text;
    int top = 0; // the fastest this many; 0 for every host
};

} // namespace fathomer

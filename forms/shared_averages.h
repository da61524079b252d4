#pragma once

#include <QString>

#include <vector>

namespace fathomer {

// The history's averages, one text a value: thousands of rows show the same
// few hundred whole milliseconds, and each row shares its value's one copy
// instead of holding a text of its own.
class SharedAverages {
public:
    // `average` itself, or an equal text already held. A text that is not a
    // whole number from 0 to the lost-echo value, written as the engine
    // writes one, is given back as it is.
    QString shared(const QString& average);

private:
    std::vector<QString> texts_; // by value; a null text: none held yet
};

} // namespace fathomer

#include "forms/shared_averages.h"

#include "probe/probe.h"

namespace fathomer {

QString SharedAverages::shared(const QString& average) {
    bool ok = false;
    const int value = average.toInt(&ok);
    if (!ok || value < 0 || value > kLostSample)
        return average;
    const auto at = static_cast<size_t>(value);
    if (at >= texts_.size())
        texts_.resize(at + 1);
    QString& kept = texts_[at];
    if (kept.isNull()) {
        // " 12" and "+12" read as 12 too: only the plain form is kept.
        if (average != QString::number(value))
            return average;
        kept = average;
    }
    return kept == average ? kept : average;
}

} // namespace fathomer

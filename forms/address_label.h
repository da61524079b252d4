#pragma once

#include "platform/widgets/controls.h"

#include <QFont>

namespace fathomer {

// The field that shows the resolved address. Its width is the window's
// layout's, made for a dotted IPv4 address; an address too wide for it at the
// field's font, an IPv6 one written out in full, is drawn in a smaller size
// of the same font, just small enough to fit, so that all of it shows. The
// text itself, which a screen reader reads, is the address as ever.
class AddressLabel final : public ValueLabel {
    Q_OBJECT
public:
    explicit AddressLabel(QWidget* parent = nullptr) : ValueLabel(parent) {}

    // The font the text is drawn in now: the field's own where the text fits.
    QFont fittingFont() const;

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace fathomer

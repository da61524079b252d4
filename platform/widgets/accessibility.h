#pragma once

class QWidget;

namespace fathomer {

// Makes every ValueLabel read to assistive technology as static text with its
// name and, through a text interface, the text it shows. Idempotent; needed
// before the first one is asked for.
void installAccessibility();

// Makes windows of `window`'s class read as windows, not as a bare pane as
// Qt reads a plain top-level widget. Call first in the window's constructor.
void readAsWindow(const QWidget& window);

} // namespace fathomer

#pragma once

#include <QMessageBox>
#include <QPointer>

namespace fathomer {

// A message box that is modal as this program's boxes must be: while it is
// up, the user's input to the program's other windows is held back, but the
// window system's request to close one of them is not. (Qt's own modality
// drops that request too, so a page that raises a box per link would keep
// the user from closing the main window.) It also tells OK from a box closed
// by Escape or its close button.
class ModalBox final : public QMessageBox {
public:
    // Centred over `over` when it is given.
    ModalBox(const QString& title, const QString& text, QWidget* over);

    // Shows the box and returns once it is closed: false when OK closed it,
    // true when Escape or its close button did.
    bool execDismissed();

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    QPointer<QWidget> over_;
    bool dismissed_ = false;
};

} // namespace fathomer

#pragma once

#include "forms/line_array.h"
#include "platform/settings/key_store.h"
#include "platform/toolkit/toolkit.h"
#include "platform/widgets/controls.h"

#include <QDialog>

#include <cstdint>

namespace fathomer {

// The about box: title, version, description and disclaimer, OK to close it
// and System Info... to start the desktop's system-information program,
// which is looked up in `keys`.
class frmAbout : public QDialog {
    Q_OBJECT
public:
    frmAbout(Toolkit& toolkit, KeyStore keys, QWidget* parent = nullptr);

    QLabel picIcon;
    LabelField lblTitle;
    LabelField lblVersion;
    LabelField lblDescription;
    LineArray Line1;
    LabelField lblDisclaimer;
    ButtonField cmdOK{QStringLiteral("OK")};
    ButtonField cmdSysInfo{QStringLiteral("&System Info...")};

    void Form_Load();
    void cmdOK_Click();
    void cmdSysInfo_Click();
    void StartSysInfo();

    // Reads the value SubKeyRef of the key KeyName under KeyRoot into KeyVal:
    // text as it is, a 32-bit value as its decimal text, any other type
    // leaves KeyVal alone. False, and KeyVal empty, when it cannot be read.
    bool GetKeyValue(uint32_t KeyRoot, const QString& KeyName, const QString& SubKeyRef,
                     QString& KeyVal) const;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void layOut();

    Toolkit& toolkit_;
    KeyStore keys_;
};

} // namespace fathomer

// Every control of the three windows, read through Qt's accessibility
// interface as a screen reader would find it.

#include "forms/form2.h"
#include "forms/frm_about.h"
#include "support/engine_rig.h"
#include "support/form_rig.h"

#include <QAccessible>
#include <QMap>

#include <gtest/gtest.h>

using namespace testrig;

namespace {

QString accessibleName(QWidget* w) {
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w);
    return iface ? iface->text(QAccessible::Name) : QString();
}

template <class Window> Window* openWindow(Form1& form) {
    for (Window* w : form.findChildren<Window*>())
        if (w->isVisible())
            return w;
    return nullptr;
}

// Names of every visible control of a window, by object.
QMap<QWidget*, QString> namesOf(QWidget& window) {
    QMap<QWidget*, QString> out;
    for (QWidget* w : window.findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (w->isVisibleTo(&window) && !w->isWindow())
            out.insert(w, accessibleName(w));
    return out;
}

} // namespace

TEST(Accessibility, EveryVisibleControlHasAName) {
    FormRig r;
    Form1& f = *r.form;
    f.Command7_Click();
    f.Command9_Click();
    Form2* help = openWindow<Form2>(f);
    frmAbout* about = openWindow<frmAbout>(f);
    ASSERT_TRUE(help && about);

    for (QWidget* window :
         {static_cast<QWidget*>(&f), static_cast<QWidget*>(help), static_cast<QWidget*>(about)}) {
        const auto names = namesOf(*window);
        EXPECT_GT(names.size(), 5) << window->windowTitle().toStdString();
        for (auto it = names.begin(); it != names.end(); ++it)
            EXPECT_FALSE(it.value().trimmed().isEmpty())
                << window->windowTitle().toStdString() << ": "
                << it.key()->metaObject()->className();
    }

    const std::pair<QWidget*, const char*> expected[] = {
        {&f.Text8, "Linking URL"},
        {&f.Text1, "Host Name"},
        {&f.Label3, "IPAddress"},
        {&f.Text3, "Results"},
        {&f.Text7, "Average"},
        {&f.List1, "History: hosts"},
        {&f.List2, "History: averages"},
        {&f.Command1, "Ping"},
        {&f.Command3, "Trace"},
        {&f.Command5, "Ping all links"},
        {&f.Command6, "Stop URL ping"},
        {&f.Command2, "Clear All"},
        {&f.Command4, "Quit"},
        {&f.Command7, "Help"},
        {&f.Command9, "About"},
        {&help->Command11, "Done"},
        {&help->Command9, "Overview"},
        {&about->cmdOK, "OK"},
        {&about->cmdSysInfo, "System Info..."},
    };
    for (const auto& [widget, name] : expected)
        EXPECT_EQ(accessibleName(widget), QString::fromUtf8(name))
            << widget->metaObject()->className();
}

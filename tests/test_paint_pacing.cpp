// The main window paints at most once a frame: changes made in quick
// succession share one paint, and the last of them is always painted.

#include "support/form_rig.h"

#include <QEvent>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace testrig;

namespace {

// Counts the paints a widget receives and remembers what it showed at the last.
struct PaintWatch : QObject {
    QLineEdit& field;
    int paints = 0;
    QString lastPainted;

    explicit PaintWatch(QLineEdit& f) : field(f) { field.installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            ++paints;
            lastPainted = field.text();
        }
        return false;
    }
};

// The main window on screen, its last paint a while ago, and a watch on its
// average field.
struct PaintPacingTest : ::testing::Test {
    FormRig r;
    Form1& f = *r.form;
    std::unique_ptr<PaintWatch> watch;

    void SetUp() override {
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
        QTest::qWait(2 * PaintPacing::kFrameMs);
        watch = std::make_unique<PaintWatch>(f.Text7);
    }
};

} // namespace

TEST_F(PaintPacingTest, QuickChangesSharePaintsAndTheLastIsShown) {
    // What a run does: a change, then an event pump, over and over.
    constexpr int kChanges = 200;
    int laidOut = 0;
    QObject::connect(&f.Text7, &QLineEdit::textChanged, [&] { ++laidOut; });
    for (int i = 1; i <= kChanges; ++i) {
        f.Text7.setText(QString::number(i));
        ASSERT_EQ(f.Text7.text(), QString::number(i)) << "the field reads as set at once";
        QCoreApplication::processEvents();
    }
    EXPECT_LT(watch->paints, kChanges / 2) << "pumps in quick succession paint once a frame";
    EXPECT_LE(laidOut, watch->paints + 1) << "the text is laid out for the paints only";

    // The change held back is painted when its frame is over.
    QTest::qWait(3 * PaintPacing::kFrameMs);
    EXPECT_EQ(watch->lastPainted, QString::number(kChanges));
}

TEST_F(PaintPacingTest, AChangeAfterAQuietSpellPaintsAtOnce) {
    f.Text7.setText(QStringLiteral("42"));
    QCoreApplication::processEvents();
    EXPECT_EQ(watch->lastPainted, "42") << "nothing was painted within the last frame";
}

TEST_F(PaintPacingTest, AFieldSetBetweenPaintsIsUpToDateForTheUser) {
    // Set just after a paint, so the next is a frame away: the click that
    // selects the host selects the text set, not the one painted before,
    // and a key edits it.
    f.Text7.setText(QStringLiteral("1"));
    QCoreApplication::processEvents();
    f.Text1.setText(QStringLiteral("mirror.example"));
    QTest::mouseClick(&f.Text1, Qt::LeftButton);
    EXPECT_EQ(f.Text1.selectedText(), "mirror.example");

    f.Command1.setFocus();
    f.Text1.setText(QStringLiteral("ftp.example"));
    f.Text1.setFocus();
    QTest::keyClick(&f.Text1, Qt::Key_End);
    QTest::keyClick(&f.Text1, Qt::Key_Backspace);
    EXPECT_EQ(f.Text1.text(), "ftp.exampl");
}

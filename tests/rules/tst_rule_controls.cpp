// The view of the rule controls on bare widgets, without a window: what it reads and writes.
#include "rules/rule_controls.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QTest>

#include <memory>
#include <vector>

namespace {

// 57 bare check boxes and a line edit, owned by one parent widget.
struct BareControls
{
    // The loop takes each pointer by reference, so the new boxes land in the view's own array; a
    // copy of the pointer would leave the array unfilled.
    BareControls()
    {
        for (QCheckBox *&box : view.boxes)
            box = new QCheckBox(&parent);
        view.freeText = new QLineEdit(&parent);
    }
    // Qt deletes the boxes and the line edit as children of this widget, so nothing else here
    // frees them.
    QWidget parent;
    RuleControls view;
};

RuleState Pattern()
{
    RuleState state;
    // Every third flag is set, and the last one too: with 57 flags that is 0, 3, up to 54, and
    // then 56, which the step of three would miss.
    for (std::size_t i = 0; i < kRuleFlagCount; ++i)
        state.flags[i] = i % 3 == 0 || i == kRuleFlagCount - 1;
    // Code page bytes: \xE8 is è and \x80 is the euro sign, the same text the tests give the line
    // edit in Unicode.
    state.freeText = "r\xE8gle \x80 #";
    return state;
}

} // namespace

class RuleControlsTest : public QObject
{
    Q_OBJECT

private slots:
    void readsEveryBoxInFieldOrderDisabledOrNot()
    {
        BareControls controls;
        const RuleState pattern = Pattern();
        for (std::size_t i = 0; i < kRuleFlagCount; ++i) {
            controls.view.boxes[i]->setChecked(pattern.flags[i]);
            // Odd boxes are disabled, so both ticked and clear boxes are read in either state.
            controls.view.boxes[i]->setEnabled(i % 2 == 0);
        }
        controls.view.freeText->setText(QStringLiteral(u"r\u00E8gle \u20AC #"));
        controls.view.freeText->setEnabled(false);
        QCOMPARE(ReadRuleControls(controls.view), pattern);
    }

    void writesTheBoxesAndTheFreeTextOnlyWhenApplied_data()
    {
        QTest::addColumn<bool>("freeTextApplied");
        QTest::newRow("apply reached the free text") << true;
        QTest::newRow("apply ended before it") << false;
    }

    void writesTheBoxesAndTheFreeTextOnlyWhenApplied()
    {
        QFETCH(bool, freeTextApplied);
        BareControls controls;
        // All boxes start ticked, so a clear flag has to be written to pass.
        for (QCheckBox *box : controls.view.boxes)
            box->setChecked(true);
        controls.view.freeText->setText(QStringLiteral("typed"));

        const RuleState pattern = Pattern();
        WriteRuleControls(controls.view, pattern, freeTextApplied);
        for (std::size_t i = 0; i < kRuleFlagCount; ++i)
            QCOMPARE(controls.view.boxes[i]->isChecked(), pattern.flags[i]);
        QCOMPARE(controls.view.freeText->text(), freeTextApplied
                                                     ? QStringLiteral(u"r\u00E8gle \u20AC #")
                                                     : QStringLiteral("typed"));
        // Without the free text applied, the line edit still holds "typed", and the whole state
        // would not equal the pattern.
        if (freeTextApplied)
            QCOMPARE(ReadRuleControls(controls.view), pattern);
    }
};

QTEST_MAIN(RuleControlsTest)
#include "tst_rule_controls.moc"

// The enabled sets as the window description's tables give them, held against what each set
// does to the real window: every switched control is found enabled, disabled or unchanged.
#include "app/enabled_sets.h"
#include "app/tform1.h"
#include "test_support.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <span>

namespace {

// The controls the sets switch, by name, as the tables group them.
QList<QWidget *> SwitchedControls(const TForm1 &form, const QString &group)
{
    if (group == QLatin1String("CheckBox2-18") || group == QLatin1String("CheckBox19-58")) {
        const bool first = group == QLatin1String("CheckBox2-18");
        QList<QWidget *> boxes;
        for (int number = first ? 2 : 19; number <= (first ? 18 : 58); ++number)
            boxes.append(form.CheckBox(number));
        return boxes;
    }
    return {form.findChild<QWidget *>(group)};
}

// The groups of controls that the sets switch, in the order the expected effects list them.
constexpr const char *kGroups[] = {"Button1", "Button2",      "Button3",       "Button4",
                                   "Button5", "CheckBox2-18", "CheckBox19-58", "Edit6"};

void EnableAll(const TForm1 &form, bool enabled)
{
    for (const char *group : kGroups) {
        for (QWidget *control : SwitchedControls(form, QString::fromLatin1(group)))
            control->setEnabled(enabled);
    }
}

// '+' enabled, '-' disabled, '=' unchanged: what the set does to a group, found by applying it
// once to a window whose controls are all enabled and once to one whose controls are all
// disabled.
QString Effect(TForm1 &form, std::span<const EnabledStep> set, const QString &group)
{
    QString effect;
    for (const bool before : {true, false}) {
        EnableAll(form, before);
        form.ApplyEnabledSet(set);
        bool allOn = true;
        bool allOff = true;
        for (QWidget *control : SwitchedControls(form, group)) {
            allOn = allOn && control->isEnabled();
            allOff = allOff && !control->isEnabled();
        }
        effect += allOn ? QLatin1Char('+') : allOff ? QLatin1Char('-') : QLatin1Char('?');
    }
    if (effect == QLatin1String("+-"))
        return QStringLiteral("=");
    if (effect == QLatin1String("++"))
        return QStringLiteral("+");
    if (effect == QLatin1String("--"))
        return QStringLiteral("-");
    return QStringLiteral("mixed");
}

} // namespace

class EnabledSetsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { qApp->setQuitOnLastWindowClosed(false); }
    void eachSetSwitchesWhatTheDescriptionSays_data();
    void eachSetSwitchesWhatTheDescriptionSays();
    void theBuiltWindowStartsInTheDescriptionsSetAndCreationLocksTheRest();
};

void EnabledSetsTest::eachSetSwitchesWhatTheDescriptionSays_data()
{
    QTest::addColumn<int>("set");
    QTest::addColumn<QString>("expected");
    // Transcribed from the description's tables, one column a group of controls:
    //                                  Button1..Button5  CheckBox2-18  CheckBox19-58  Edit6
    QTest::newRow("window description") << 0 << "+ - - - - - + -";
    QTest::newRow("creation step") << 1 << "= = = = = = - =";
    QTest::newRow("editing set") << 2 << "- + = = + + + +";
    QTest::newRow("waiting set") << 3 << "- - - - = - - -";
    QTest::newRow("disconnect set") << 4 << "+ - - - = - = -";
    QTest::newRow("full set") << 5 << "+ - - - - - - -";
    QTest::newRow("running state 1") << 6 << "= = - + = = = =";
    QTest::newRow("running state 0") << 7 << "= = + - = = = =";
}

void EnabledSetsTest::eachSetSwitchesWhatTheDescriptionSays()
{
    QFETCH(int, set);
    QFETCH(QString, expected);
    const std::span<const EnabledStep> sets[] = {
        enabled_sets::kDescription, enabled_sets::kCreation,   enabled_sets::kEditing,
        enabled_sets::kWaiting,     enabled_sets::kDisconnect, enabled_sets::kFull,
        enabled_sets::kRunning,     enabled_sets::kStopped,
    };
    ScratchFolder folder;
    TestWindow w;
    QStringList effects;
    for (const char *group : kGroups)
        effects << Effect(*w.form, sets[set], QString::fromLatin1(group));
    QCOMPARE(effects.join(QLatin1Char(' ')), expected);
}

void EnabledSetsTest::theBuiltWindowStartsInTheDescriptionsSetAndCreationLocksTheRest()
{
    ScratchFolder folder;
    TestWindow w;
    QVERIFY(w.form->Button1->isEnabled());
    for (QWidget *control :
         {static_cast<QWidget *>(w.form->Button2), static_cast<QWidget *>(w.form->Button3),
          static_cast<QWidget *>(w.form->Button4), static_cast<QWidget *>(w.form->Button5),
          static_cast<QWidget *>(w.form->Edit6)})
        QVERIFY2(!control->isEnabled(), qPrintable(control->objectName()));
    for (int number = TForm1::kFirstCheckBox; number <= TForm1::kLastCheckBox; ++number)
        QVERIFY2(!w.form->CheckBox(number)->isEnabled(), qPrintable(QString::number(number)));
}

QTEST_MAIN(EnabledSetsTest)
#include "tst_enabled_sets.moc"

// The window as a desktop user meets it: at a high scale factor, and without a mouse.
#include "app/about_box.h"
#include "app/program_look.h"
#include "app/tform1.h"
#include "test_support.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>

#include <memory>

class DesktopTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        qApp->setQuitOnLastWindowClosed(false);
        ApplyProgramLook();
    }

    void keepsItsLayoutAtScaleFactorTwo_data();
    void keepsItsLayoutAtScaleFactorTwo();
    void everyButtonIsReachableWithTheKeyboard();
    void tabAfterButton4GoesToTheTabsThenTheActivePage_data();
    void tabAfterButton4GoesToTheTabsThenTheActivePage();
    void passwordBoxNeverRevealsItsText();
    void aboutBoxClosesWithEnterAndEscape();
};

namespace {

QByteArray shippedLanguage(const QString &name)
{
    QFile file(ShippedLanguageFolder() + QLatin1Char('/') + name);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("no shipped language file %s", qPrintable(name));
    return file.readAll();
}

// The rectangle two sibling controls share, ignoring the one-pixel seam where the tab pages
// meet the group below them: their frames are drawn on the same line by design.
QRect overlap(const QWidget *a, const QWidget *b)
{
    const QRect shared = a->geometry() & b->geometry();
    if (shared.height() <= 1 || shared.width() <= 1)
        return {};
    return shared;
}

} // namespace

void DesktopTest::keepsItsLayoutAtScaleFactorTwo_data()
{
    QTest::addColumn<QString>("language");
    // Every shipped language: their captions differ in length and script.
    for (const QString &file : QDir(ShippedLanguageFolder()).entryList(QDir::Files, QDir::Name))
        QTest::newRow(qPrintable(file)) << file;
}

void DesktopTest::keepsItsLayoutAtScaleFactorTwo()
{
    QFETCH(QString, language);
    QCOMPARE(qgetenv("QT_SCALE_FACTOR"), QByteArray("2"));
    ScratchFolder folder;
    folder.write("lang/EN.TXT", shippedLanguage(language));
    TestWindow w;
    QVERIFY(w.prompts.errors.empty());
    w.form->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.form.get()));
    QCOMPARE(w.form->devicePixelRatio(), 2.0);

    const QPixmap picture = w.form->grab();
    QCOMPARE(picture.deviceIndependentSize().toSize(), w.form->size());
    QCOMPARE(picture.size(), w.form->size() * 2);

    // No control overlaps a sibling, and every caption fits its control.
    for (QWidget *container : w.form->findChildren<QWidget *>()) {
        QList<QWidget *> children;
        for (QObject *child : container->children()) {
            auto *widget = qobject_cast<QWidget *>(child);
            if (widget && !widget->isWindow() && widget->isVisibleTo(w.form.get()) &&
                !widget->objectName().isEmpty() && !widget->objectName().startsWith("qt_"))
                children.append(widget);
        }
        for (qsizetype i = 0; i < children.size(); ++i) {
            for (qsizetype k = i + 1; k < children.size(); ++k) {
                QVERIFY2(overlap(children[i], children[k]).isEmpty(),
                         qPrintable(children[i]->objectName() + " overlaps " +
                                    children[k]->objectName()));
            }
        }
    }
    for (QAbstractButton *button : w.form->findChildren<QAbstractButton *>()) {
        if (!button->objectName().startsWith("CheckBox") &&
            !button->objectName().startsWith("Button"))
            continue;
        QVERIFY2(button->sizeHint().width() <= button->width(),
                 qPrintable(button->objectName() + " \"" + button->text() + "\""));
    }
    for (QLabel *label : {w.form->Label1, w.form->Label2, w.form->Label3})
        QVERIFY2(label->geometry().right() < w.form->Edit1->x(), qPrintable(label->text()));
    // Pages other than the current one are not laid out yet: measure against the tab control.
    for (QLabel *label : w.form->findChildren<QLabel *>()) {
        const bool onPage =
            label->parentWidget()->parentWidget() != nullptr &&
            label->parentWidget()->parentWidget()->parentWidget() == w.form->PageControl1;
        const int room = onPage ? w.form->PageControl1->width() : label->parentWidget()->width();
        QVERIFY2(label->geometry().right() < room, qPrintable(label->text()));
    }
    QVERIFY(w.form->PageControl1->tabBar()->sizeHint().width() <= w.form->PageControl1->width());
}

void DesktopTest::everyButtonIsReachableWithTheKeyboard()
{
    ScratchFolder folder;
    folder.write("lang/EN.TXT", shippedLanguage("EN.TXT"));
    TestWindow w;
    QVERIFY(w.showActive());
    for (QPushButton *button :
         {w.form->Button1, w.form->Button2, w.form->Button3, w.form->Button4, w.form->Button5})
        button->setEnabled(true);

    w.form->Edit1->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), w.form->Edit1);
    QStringList reached;
    for (int presses = 0; presses < 40; ++presses) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        reached << QApplication::focusWidget()->objectName();
    }
    for (const char *button : {"Button1", "Button2", "Button3", "Button4", "Button5"})
        QVERIFY2(reached.contains(QLatin1String(button)), qPrintable(reached.join(' ')));
    // Disabled controls are skipped: the rule boxes are still locked.
    QVERIFY(!reached.contains(QStringLiteral("CheckBox13")));
}

void DesktopTest::tabAfterButton4GoesToTheTabsThenTheActivePage_data()
{
    QTest::addColumn<int>("page");
    QTest::addColumn<int>("firstBox");
    QTest::newRow("page 1") << 0 << 2;
    QTest::newRow("page 3") << 2 << 29;
    QTest::newRow("page 5") << 4 << 49;
}

void DesktopTest::tabAfterButton4GoesToTheTabsThenTheActivePage()
{
    QFETCH(int, page);
    QFETCH(int, firstBox);
    ScratchFolder folder;
    folder.write("lang/EN.TXT", shippedLanguage("EN.TXT"));
    TestWindow w;
    QVERIFY(w.showActive());
    // Every control enabled, so that none is skipped for being locked.
    for (QWidget *widget : w.form->findChildren<QWidget *>())
        widget->setEnabled(true);
    w.form->PageControl1->setCurrentIndex(page);
    const QTabBar *tabRow = w.form->PageControl1->findChild<QTabBar *>();
    QVERIFY(tabRow != nullptr);

    w.form->Button4->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), w.form->Button4);
    QStringList reached;
    for (int presses = 0; presses < 12; ++presses) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        const QWidget *focused = QApplication::focusWidget();
        reached << (focused == tabRow ? QStringLiteral("tab row") : focused->objectName());
    }
    // The tab row, the page's boxes from top to bottom, then round to the first box.
    QStringList expected{QStringLiteral("tab row")};
    for (int number = firstBox; number < firstBox + 10; ++number)
        expected << QStringLiteral("CheckBox%1").arg(number);
    expected << QStringLiteral("Edit1");
    QCOMPARE(reached, expected);
}

void DesktopTest::passwordBoxNeverRevealsItsText()
{
    ScratchFolder folder;
    TestWindow w;
    w.form->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.form.get()));
    QCOMPARE(w.form->Edit3->echoMode(), QLineEdit::Password);
    QTest::keyClicks(w.form->Edit3, QStringLiteral("s3cret"));
    QCOMPARE(w.form->Edit3->text(), QStringLiteral("s3cret"));
    QVERIFY(!w.form->Edit3->displayText().contains(QLatin1String("s3cret")));

    QApplication::clipboard()->setText(QStringLiteral("before"));
    w.form->Edit3->selectAll();
    w.form->Edit3->copy();
    w.form->Edit3->cut();
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("before"));
}

void DesktopTest::aboutBoxClosesWithEnterAndEscape()
{
    ScratchFolder folder;
    TestWindow w;
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Escape, Qt::Key_Enter}) {
        w.form->propos->trigger();
        QVERIFY(w.about->isVisible());
        QVERIFY(QTest::qWaitForWindowExposed(w.about.get()));
        QTest::keyClick(w.about.get(), key);
        QTRY_VERIFY2(!w.about->isVisible(), qPrintable(QString::number(key, 16)));
    }
}

QTEST_MAIN(DesktopTest)
#include "tst_desktop.moc"

// The main window as the program builds it: its initial state, the About box, the default
// error handler and closing.
#include "app/about_box.h"
#include "app/error_guard.h"
#include "app/program_look.h"
#include "app/tform1.h"
#include "common/text_holder.h"
#include "test_support.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScopeGuard>
#include <QStatusBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <memory>

// Builds the main window and the About box through TestWindow and checks their places, texts,
// fonts, focus order, bevels and ways of closing. Each window test creates a ScratchFolder before
// its TestWindow; as that folder holds no language file, the start records one error and the
// controls keep the texts they were built with. Tests with a _data partner run once per row, each
// time on new objects. The program look and the quit setting belong to the whole application:
// initTestCase() sets them once, and a test that changes them must restore them. Two tests need no
// window and exercise the error handling alone.
class WindowTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Off for the whole run, because tests close their windows and others follow in the same
        // application. The test that needs the normal behaviour turns it on for itself.
        qApp->setQuitOnLastWindowClosed(false);
        // Comes before any window is built, so that the widgets are created with the look already
        // in force.
        ApplyProgramLook();
    }

    void startsWithoutLanguageFileShowingOneErrorAndPlaceholders();
    void controlsHaveTheirPlacesAndInitialStates_data();
    void controlsHaveTheirPlacesAndInitialStates();
    void windowIsFixedAndCaptionedAsDescribed();
    void focusOrderFollowsTheDescription();
    void aboutBoxShowsOnceHidesAndComesBackWhereLeft();
    void everyWindowAndMenuHasTheWindowFont_data();
    void everyWindowAndMenuHasTheWindowFont();
    void aboutPanelHasALoweredOuterAndARaisedInnerBevel_data();
    void aboutPanelHasALoweredOuterAndARaisedInnerBevel();
    void errorBoxTextAppendsAFullStopOnlyAfterHigherBytes_data();
    void errorBoxTextAppendsAFullStopOnlyAfterHigherBytes();
    void failureInANestedChangeHandlerEndsBothAndIsReportedOnce();
    void quitterClosesTheWindow();
    void quittingWhileTheAboutBoxShowsEndsTheProgram();
};

void WindowTest::startsWithoutLanguageFileShowingOneErrorAndPlaceholders()
{
    ScratchFolder folder; // no lang/ folder at all
    TestWindow w;

    // The failed load does not stop construction: the error is recorded and the form can still be
    // examined below.
    QCOMPARE(w.prompts.errors.size(), 1u);
    QCOMPARE(w.prompts.errors[0].caption, QStringLiteral("Gorvath Varnholt Client"));
    QVERIFY2(w.prompts.errors[0].text.contains(QStringLiteral("lang/EN.TXT")),
             qPrintable(w.prompts.errors[0].text));
    QVERIFY(w.prompts.errors[0].text.endsWith(QLatin1Char('.')));

    // From here on, the texts are those the form is built with; a load that failed must not have
    // replaced any of them.
    QCOMPARE(w.form->Memo1.text(), Bytes("Memo1"));
    QCOMPARE(w.form->GroupBox1->title(), QStringLiteral("GroupBox1"));
    QCOMPARE(w.form->Label1->text(), QStringLiteral("Label1"));
    QCOMPARE(w.form->Button1->text(), QStringLiteral("Button1"));
    QCOMPARE(w.form->PageControl1->tabText(0), QStringLiteral("TabSheet1"));
    QCOMPARE(w.form->Label7->text(), QStringLiteral("Cochez les interdit :"));
    QCOMPARE(w.form->Fichier->title(), QStringLiteral("xxx"));
    QCOMPARE(w.form->Quitter->text(), QStringLiteral("xxx"));
    QCOMPARE(w.form->Aide->title(), QStringLiteral("xxxx"));
    // The creation step got as far as disabling the boxes of pages 2 to 5.
    for (int number = 2; number <= 58; ++number)
        QVERIFY2(!w.form->CheckBox(number)->isEnabled(), qPrintable(QString::number(number)));
}

void WindowTest::controlsHaveTheirPlacesAndInitialStates_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("enabled");

    // The name serves twice: as the title of the row and as the object name by which the test
    // finds the widget.
    auto row = [](const char *name, QRect geometry, const char *text, bool enabled) {
        QTest::newRow(name) << QString::fromLatin1(name) << geometry << QString::fromLatin1(text)
                            << enabled;
    };
    // Labels size themselves: a zero size means only their place is checked.
    row("GroupBox1", {0, 0, 265, 161}, "GroupBox1", true);
    row("Label1", {16, 24, 0, 0}, "Label1", true);
    row("Label2", {16, 48, 0, 0}, "Label2", true);
    row("Label3", {16, 72, 0, 0}, "Label3", true);
    row("Edit1", {112, 24, 121, 21}, "", true);
    row("Edit2", {112, 48, 121, 21}, "", true);
    row("Edit3", {112, 72, 121, 21}, "", true);
    row("Button1", {16, 96, 217, 25}, "Button1", true);
    row("Button5", {16, 128, 217, 25}, "Button5", false);
    row("GroupBox4", {0, 168, 265, 137}, "GroupBox4", true);
    // Five boxes, 24 pixels apart: i = 0 gives CheckBox13 at y = 16, i = 4 gives CheckBox17 at y =
    // 112.
    for (int i = 0; i < 5; ++i) {
        const QByteArray name = "CheckBox" + QByteArray::number(13 + i);
        QTest::newRow(name.constData())
            << QString::fromLatin1(name) << QRect(16, 16 + 24 * i, 225, 17)
            << QString::fromLatin1(name) << false;
    }
    row("Button2", {0, 312, 265, 25}, "Button2", false);
    row("Button3", {0, 344, 265, 25}, "Button3", false);
    row("Button4", {0, 376, 265, 25}, "Button4", false);
    row("GroupBox3", {272, 288, 377, 113}, "GroupBox3", true);
    row("Label8", {16, 16, 0, 0}, "Label8", true);
    row("Edit6", {16, 32, 345, 21}, "", false);
    row("CheckBox12", {16, 64, 345, 17}, "CheckBox12", false);
    row("CheckBox18", {16, 88, 329, 17}, "CheckBox18", false);
    row("GroupBox2", {0, 408, 649, 193}, "Pub", true);
    // The pages share these ten captions, so a caption need not match the object's own number:
    // CheckBox19 reads "CheckBox2", and the ninth box of a page, such as CheckBox10 or CheckBox27,
    // reads "<<".
    const char *const pageRows[] = {"CheckBox2", "CheckBox3", "CheckBox4", "CheckBox5",
                                    "CheckBox6", "CheckBox7", "CheckBox8", "CheckBox9",
                                    "<<",        "CheckBox11"};
    // The first box number of each page. Each stands for ten consecutive numbers: 2 to 11, 19 to
    // 28, 29 to 38, 39 to 48 and 49 to 58. Numbers 12 to 18 are left out because the rows above
    // cover them.
    const int firstBoxes[] = {2, 19, 29, 39, 49};
    for (const int first : firstBoxes) {
        for (int r = 0; r < 10; ++r) {
            const QByteArray name = "CheckBox" + QByteArray::number(first + r);
            QTest::newRow(name.constData())
                << QString::fromLatin1(name) << QRect(24, 24 + 24 * r, 305, 17)
                << QString::fromLatin1(pageRows[r]) << false;
        }
    }
    for (const char *heading : {"Label6", "Label7", "Label9", "Label10", "Label11"})
        row(heading, {8, 0, 0, 0}, "Cochez les interdit :", true);
}

void WindowTest::controlsHaveTheirPlacesAndInitialStates()
{
    QFETCH(QString, name);
    QFETCH(QRect, geometry);
    QFETCH(QString, text);
    QFETCH(bool, enabled);

    ScratchFolder folder;
    TestWindow w;
    // The search goes through all levels of the form, while a widget's position is relative to its
    // direct parent. That is why boxes on different pages can share the same coordinates.
    QWidget *widget = w.form->findChild<QWidget *>(name);
    QVERIFY2(widget, qPrintable(name));
    if (geometry.width() == 0) {
        QCOMPARE(widget->pos(), geometry.topLeft());
    } else {
        QCOMPARE(widget->geometry(), geometry);
    }
    // Check boxes and push buttons both derive from QAbstractButton, so one branch reads the
    // caption of either. A widget of a type not listed here would pass with its text unchecked, so
    // a row for a new kind of control needs a branch of its own.
    if (auto *box = qobject_cast<QGroupBox *>(widget))
        QCOMPARE(box->title(), text);
    else if (auto *label = qobject_cast<QLabel *>(widget))
        QCOMPARE(label->text(), text);
    else if (auto *button = qobject_cast<QAbstractButton *>(widget))
        QCOMPARE(button->text(), text);
    else if (auto *edit = qobject_cast<QLineEdit *>(widget))
        QCOMPARE(edit->text(), text);
    // isEnabled() is also false when a parent is disabled, so a row that expects true requires the
    // whole chain of parents to be enabled too.
    QCOMPARE(widget->isEnabled(), enabled);
    if (auto *check = qobject_cast<QCheckBox *>(widget))
        QVERIFY(!check->isChecked());
}

void WindowTest::windowIsFixedAndCaptionedAsDescribed()
{
    ScratchFolder folder;
    TestWindow w;
    QCOMPARE(w.form->windowTitle(), QStringLiteral("Gorvath Varnholt client version"));
    // The height is shared between the central area and the status bar, so only their sum is fixed
    // here.
    QCOMPARE(w.form->centralWidget()->height() + w.form->statusBar()->height(), 621);
    QCOMPARE(w.form->centralWidget()->width(), 648);
    // Read before show(), when no window manager has had a chance to move the window.
    QCOMPARE(w.form->pos(), QPoint(315, 98));
    const Qt::WindowFlags flags = w.form->windowFlags();
    QVERIFY(!(flags & Qt::WindowMinimizeButtonHint));
    QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
    QVERIFY(flags & Qt::WindowCloseButtonHint);
    w.form->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.form.get()));
    // Equal limits leave the user nothing to resize.
    QCOMPARE(w.form->minimumSize(), w.form->maximumSize());
    QCOMPARE(w.form->Edit3->echoMode(), QLineEdit::Password);
    QCOMPARE(w.form->PageControl1->count(), 5);
    QCOMPARE(w.form->PageControl1->currentIndex(), 0);
    // Of the three timers checked, only this one runs from the start, once an hour (3600000 ms).
    // The other two have their intervals set, 2 and 5 seconds, but must stay idle.
    QVERIFY(w.form->Timer4->isActive());
    QCOMPARE(w.form->Timer4->interval(), 3600000);
    QVERIFY(!w.form->Timer1->isActive());
    QVERIFY(!w.form->Timer2->isActive());
    QCOMPARE(w.form->Timer1->interval(), 2000);
    QCOMPARE(w.form->Timer2->interval(), 5000);
    QCOMPARE(w.form->Edit4.text(), Bytes("Edit4"));
    QCOMPARE(w.form->Edit5.text(), Bytes("Edit5"));
    QCOMPARE(w.form->Edit7.text(), Bytes("Edit7"));
    QCOMPARE(w.form->Memo3.lines(), std::vector<Bytes>{"Memo3"});
}

void WindowTest::focusOrderFollowsTheDescription()
{
    ScratchFolder folder;
    TestWindow w;
    // Enable everything so that no control is skipped, then walk the chain.
    for (QWidget *widget : w.form->findChildren<QWidget *>())
        widget->setEnabled(true);
    // Sixteen names in the end: five here, CheckBox13 to CheckBox17, then six more. The walk stops
    // when it has collected as many, so whatever follows Button4 in the chain is not checked.
    QStringList expected = {"Edit1", "Edit2", "Edit3", "Button1", "Button5"};
    for (int n = 13; n <= 17; ++n)
        expected << QStringLiteral("CheckBox%1").arg(n);
    expected << "Edit6"
             << "CheckBox12"
             << "CheckBox18"
             << "Button2"
             << "Button3"
             << "Button4";
    QStringList walked;
    QWidget *widget = w.form->Edit1;
    // The focus chain is a ring without an end, so the step limit stops the loop should too few
    // widgets qualify.
    for (int guard = 0; guard < 200 && walked.size() < expected.size(); ++guard) {
        // The & binds tighter than &&, so this asks for a widget that takes focus by Tab and has a
        // name. Labels and unnamed inner widgets are passed over without breaking the expected
        // order.
        if (widget->focusPolicy() & Qt::TabFocus && !widget->objectName().isEmpty())
            walked << widget->objectName();
        widget = widget->nextInFocusChain();
    }
    QCOMPARE(walked, expected);
    for (QPushButton *button : w.form->findChildren<QPushButton *>())
        QVERIFY2(!button->isDefault(), qPrintable(button->objectName()));
}

void WindowTest::aboutBoxShowsOnceHidesAndComesBackWhereLeft()
{
    ScratchFolder folder;
    TestWindow w;
    // The global pointer must refer to the very box that TestWindow owns.
    QCOMPARE(AboutBox, w.about.get());
    QCOMPARE(w.about->windowTitle(), QStringLiteral("A propos"));
    QCOMPARE(w.about->findChild<QLabel *>("ProductName")->text(),
             QStringLiteral("Varnholt Gorvath  auto-kick & stats"));
    QCOMPARE(w.about->findChild<QLabel *>("Version")->text(), QStringLiteral("Version : 1.2"));
    QVERIFY(!w.about->findChild<QLabel *>("ProgramIcon")->pixmap().isNull());
    QVERIFY(w.about->OKButton->isDefault());
    QVERIFY(!w.about->isVisible());

    w.form->propos->trigger();
    QVERIFY(w.about->isVisible());
    QVERIFY(!w.about->isModal());
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // Only the horizontal centre is compared, with two pixels of slack because halving an odd
    // width rounds.
    QVERIFY2(qAbs(w.about->frameGeometry().center().x() - screen.center().x()) <= 2,
             qPrintable(QStringLiteral("%1 %2")
                            .arg(w.about->frameGeometry().center().x())
                            .arg(screen.center().x())));

    // A place away from the centre, so that centring the box again on a later trigger would show
    // up as a changed position.
    w.about->move(40, 50);
    // Read back rather than assumed to be (40, 50); both later comparisons use this value.
    const QPoint moved = w.about->pos();
    w.form->propos->trigger(); // already visible: nothing happens
    QCOMPARE(w.about->pos(), moved);
    QVERIFY(w.about->isVisible());

    QTest::mouseClick(w.about->OKButton, Qt::LeftButton);
    QVERIFY(!w.about->isVisible());
    QVERIFY(w.prompts.errors.size() == 1); // only the missing language file of the start

    w.form->propos->trigger();
    QVERIFY(w.about->isVisible());
    QCOMPARE(w.about->pos(), moved);
    w.about->close(); // the close box only hides it
    QVERIFY(!w.about->isVisible());
    // Hiding must leave the global pointer as it was, still naming the same box.
    QVERIFY(AboutBox == w.about.get());
}

void WindowTest::everyWindowAndMenuHasTheWindowFont_data()
{
    QTest::addColumn<QString>("window");
    // The main window, its menus (windows of their own, which take nothing from it) and the
    // About box.
    for (const char *window : {"Form1", "Fichier", "Option", "Aide", "AboutBox"})
        QTest::newRow(window) << QString::fromLatin1(window);
}

void WindowTest::everyWindowAndMenuHasTheWindowFont()
{
    QFETCH(QString, window);
    ScratchFolder folder;
    TestWindow w;
    QWidget *top = nullptr;
    if (window == QLatin1String("Form1"))
        top = w.form.get();
    else if (window == QLatin1String("AboutBox"))
        top = w.about.get();
    else
        top = w.form->findChild<QMenu *>(window);
    QVERIFY2(top, qPrintable(window));
    // Collects descendants at every depth; the top widget is not among them, so it is added by
    // hand.
    QList<QWidget *> widgets = top->findChildren<QWidget *>();
    widgets.prepend(top);
    for (const QWidget *widget : std::as_const(widgets)) {
        const QString name = widget->objectName().isEmpty()
                                 ? QString::fromLatin1(widget->metaObject()->className())
                                 : widget->objectName();
        // Menus are checked as windows of their own.
        if (widget != top && widget->isWindow())
            continue;
        QVERIFY2(widget->font().family() == QLatin1String("DejaVu Sans"),
                 qPrintable(name + QLatin1Char(' ') + widget->font().family()));
        // pixelSize() returns -1 for a font whose size was set in points, so this fails for such a
        // font even if it looks equally large.
        QVERIFY2(widget->font().pixelSize() == 11,
                 qPrintable(name + QLatin1Char(' ') + widget->font().toString()));
        QCOMPARE(widget->font().weight(), QFont::Normal);
        QCOMPARE(widget->font().style(), QFont::StyleNormal);
    }
    // The font is there to be drawn with, not only asked for.
    QCOMPARE(QFontInfo(top->font()).family(), QStringLiteral("DejaVu Sans"));
}

void WindowTest::aboutPanelHasALoweredOuterAndARaisedInnerBevel_data()
{
    // Names the edge from which the inset is counted. The test matches top, left and bottom and
    // treats any other word as right.
    QTest::addColumn<QString>("where");
    QTest::addColumn<QPointF>("place"); // as a fraction of the panel's size
    QTest::addColumn<int>("inset");     // pixels in from that edge
    QTest::addColumn<int>("role");

    // Outer bevel, lowered: shadowed above and on the left, lit below and on the right.
    QTest::newRow("outer top") << "top" << QPointF(0.5, 0) << 0 << int(QPalette::Dark);
    QTest::newRow("outer left") << "left" << QPointF(0, 0.5) << 0 << int(QPalette::Dark);
    QTest::newRow("outer bottom") << "bottom" << QPointF(0.5, 1) << 0 << int(QPalette::Light);
    QTest::newRow("outer right") << "right" << QPointF(1, 0.5) << 0 << int(QPalette::Light);
    // Inner bevel, raised: the other way round.
    QTest::newRow("inner top") << "top" << QPointF(0.5, 0) << 1 << int(QPalette::Light);
    QTest::newRow("inner left") << "left" << QPointF(0, 0.5) << 1 << int(QPalette::Light);
    QTest::newRow("inner bottom") << "bottom" << QPointF(0.5, 1) << 1 << int(QPalette::Dark);
    QTest::newRow("inner right") << "right" << QPointF(1, 0.5) << 1 << int(QPalette::Dark);
    // Within the bevels, the dialog's colour.
    QTest::newRow("inside") << "right" << QPointF(1, 0.5) << 8 << int(QPalette::Window);
}

void WindowTest::aboutPanelHasALoweredOuterAndARaisedInnerBevel()
{
    QFETCH(QString, where);
    QFETCH(QPointF, place);
    QFETCH(int, inset);
    QFETCH(int, role);

    ScratchFolder folder;
    TestWindow w;
    QFrame *panel = w.about->Panel1;
    QCOMPARE(panel->objectName(), QStringLiteral("Panel1"));
    QCOMPARE(panel->geometry(), QRect(8, 8, 281, 161));
    const QImage image = panel->grab().toImage();
    // True only when one image pixel stands for one widget pixel; the arithmetic below relies on
    // that.
    QCOMPARE(image.size(), panel->size());
    const int right = image.width() - 1;
    const int bottom = image.height() - 1;
    // The last pixel, not the size, is the full fraction. For the 281 by 161 panel, right is 280
    // and bottom is 160, so "inner bottom" starts at (140, 160) and its inset of 1 moves it to
    // (140, 159). "inside" starts at (280, 80) and ends at (272, 80).
    QPoint pixel(qRound(place.x() * right), qRound(place.y() * bottom));
    if (where == QLatin1String("top"))
        pixel.ry() += inset;
    else if (where == QLatin1String("left"))
        pixel.rx() += inset;
    else if (where == QLatin1String("bottom"))
        pixel.ry() -= inset;
    else
        pixel.rx() -= inset;
    // Taken from the panel's own palette, so the test follows a change of colours and checks only
    // which role is drawn where.
    const QColor expected = panel->palette().color(static_cast<QPalette::ColorRole>(role));
    // The two bevel colours must differ for the check to tell them apart.
    QVERIFY(panel->palette().color(QPalette::Dark) != panel->palette().color(QPalette::Light));
    // Comparing names leaves out the alpha channel and makes a failure print readable #rrggbb
    // values.
    QCOMPARE(image.pixelColor(pixel).name(), expected.name());
}

void WindowTest::errorBoxTextAppendsAFullStopOnlyAfterHigherBytes_data()
{
    QTest::addColumn<QByteArray>("description");
    QTest::addColumn<QByteArray>("shown");
    // There is no last byte to look at, and the text must stay empty rather than become a lone
    // full stop.
    QTest::newRow("empty") << QByteArray() << QByteArray();
    QTest::newRow("letter") << QByteArray("Erreur") << QByteArray("Erreur.");
    QTest::newRow("digit") << QByteArray("Erreur 10061") << QByteArray("Erreur 10061.");
    QTest::newRow("fullStop") << QByteArray("Fini.") << QByteArray("Fini.");
    // The closing parenthesis (0x29) and the quote of the next row (0x27) lie below the full stop
    // (0x2E), so nothing is added after them.
    QTest::newRow("parenthesis") << QByteArray("(send)") << QByteArray("(send)");
    QTest::newRow("quote") << QByteArray("'x'") << QByteArray("'x'");
    // The slash is 0x2F, directly above the full stop, which makes this row the lower limit of the
    // bytes that get one.
    QTest::newRow("slash") << QByteArray("lang/") << QByteArray("lang/.");
    // As a signed char, 0xE8 is negative and would count as lower than the full stop, so this row
    // fails if bytes are compared as signed.
    QTest::newRow("highByte") << QByteArray("enti\xE8") << QByteArray("enti\xE8.");
}

void WindowTest::errorBoxTextAppendsAFullStopOnlyAfterHigherBytes()
{
    QFETCH(QByteArray, description);
    QFETCH(QByteArray, shown);
    // Both conversions copy bytes without decoding them, so 0xE8 reaches the function unchanged.
    QCOMPARE(QByteArray::fromStdString(ErrorBoxText(description.toStdString())), shown);
}

void WindowTest::failureInANestedChangeHandlerEndsBothAndIsReportedOnce()
{
    RecordingPrompts prompts;
    TextHolder holder("before");
    // Runs inside setText(), so the exception has to pass through the holder and the rest of the
    // outer step before RunGuarded() catches it.
    holder.setChangeHandler([] { throw Failure("inner failure"); });
    bool outerWentOn = false;
    bool stepBeforeDone = false;
    RunGuarded(prompts, [&] {
        stepBeforeDone = true;
        holder.setText("after");
        outerWentOn = true;
    });
    QVERIFY(stepBeforeDone);
    // The exception must leave the outer step at setText(). If the holder swallowed it, the line
    // after would run and set this flag.
    QVERIFY(!outerWentOn);
    // The holder stores the new text before it calls the handler, and a handler that throws does
    // not bring the old text back.
    QCOMPARE(holder.text(), Bytes("after"));
    // One entry, not one for each level. The description given to Failure had no full stop; it was
    // added because the text ends in a letter.
    QCOMPARE(prompts.errorTexts(), QStringList{"inner failure."});

    // Failures without a description of ours are reported too, with an empty text.
    RunGuarded(prompts, [] { throw 42; });
    // The thrown int carries no text, yet it must be caught and recorded as a second error.
    QCOMPARE(prompts.errors.size(), 2u);
    QCOMPARE(prompts.errors[1].text, QString());
}

void WindowTest::quitterClosesTheWindow()
{
    ScratchFolder folder;
    TestWindow w;
    w.form->show();
    // Ensures that the window was really on screen, since the final check would also pass for one
    // that had not been shown.
    QVERIFY(QTest::qWaitForWindowExposed(w.form.get()));
    w.form->Quitter->trigger();
    QTRY_VERIFY(!w.form->isVisible());
}

void WindowTest::quittingWhileTheAboutBoxShowsEndsTheProgram()
{
    ScratchFolder folder;
    TestWindow w;
    // As the program runs: closing its last window ends the event loop.
    qApp->setQuitOnLastWindowClosed(true);
    // Restores the setting on every way out, including the early return of a failed check, so that
    // a test added after this one finds it off again.
    const auto restore = qScopeGuard([] { qApp->setQuitOnLastWindowClosed(false); });
    w.form->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.form.get()));
    w.form->propos->trigger();
    // The box has to be open at the moment of quitting: a second visible window could otherwise
    // keep the event loop running.
    QVERIFY(QTest::qWaitForWindowExposed(w.about.get()));

    // Fires only once exec() is running, so that the close takes place inside the loop it has to
    // end. With the form as context, the call is dropped if the form no longer exists.
    QTimer::singleShot(0, w.form.get(), [&w] { w.form->Quitter->trigger(); });
    // The event loop ends on its own, or after ten seconds with another code.
    QTimer::singleShot(10000, qApp, [] { QCoreApplication::exit(1); });
    // Zero means that the loop ended because the windows closed. With the About box still open,
    // the loop would run on until the timer above ends it with 1.
    QCOMPARE(QApplication::exec(), 0);
    QVERIFY(!w.form->isVisible());
}

// Creates the application object before the test class runs, so qApp is already valid in
// initTestCase().
QTEST_MAIN(WindowTest)
#include "tst_window.moc"

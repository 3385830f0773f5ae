// What a screen reader and the keyboard make of the window: the boxes are named by their
// labels, a "&" in a label's caption is the keyboard shortcut to its box, and every control
// that a user can reach has a name in both shipped languages.
#include "app/about_box.h"
#include "app/program_look.h"
#include "app/tform1.h"
#include "test_support.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>

class AccessibilityTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        qApp->setQuitOnLastWindowClosed(false);
        ApplyProgramLook();
    }

    void labelsNameTheirBoxesAndGiveTheirShortcuts_data();
    void labelsNameTheirBoxesAndGiveTheirShortcuts();
    void shippedLanguagesNameEveryReachableControl_data();
    void shippedLanguagesNameEveryReachableControl();
    void shippedLanguagesGiveEachAccessKeyOnce_data();
    void shippedLanguagesGiveEachAccessKeyOnce();
};

namespace {

QString accessibleName(QObject *object)
{
    QAccessibleInterface *face = QAccessible::queryAccessibleInterface(object);
    return face != nullptr ? face->text(QAccessible::Name) : QStringLiteral("<none>");
}

QAccessible::Role accessibleRole(QObject *object)
{
    QAccessibleInterface *face = QAccessible::queryAccessibleInterface(object);
    return face != nullptr ? face->role() : QAccessible::NoRole;
}

// A complete numbered language text whose entry `entry` reads `caption`.
QByteArray languageTextWith(int entry, const QByteArray &caption)
{
    QList<QByteArray> entries = NumberedLanguageText("e").split(';');
    entries[entry] = caption;
    return entries.join(';');
}

// What a caption shows: its shortcut marks are not drawn.
QString shown(QString caption)
{
    return caption.remove(QLatin1Char('&'));
}

// A control of the main window whose caption may give it an access key.
struct Keyed
{
    QString name;
    QString caption;
    int page = -1; // the tab page it shows on, or -1 for every page
};

QKeySequence accessKey(const QString &caption)
{
    return QKeySequence::mnemonic(caption);
}

// Alt and the caption's key, as the user presses them in the window.
void pressAccessKey(QWidget *window, const QString &caption)
{
    const QKeySequence key = accessKey(caption);
    QVERIFY2(!key.isEmpty(), qPrintable(caption));
    // The key's own letter goes with it, as the keyboard sends it: a Cyrillic one too.
    const Qt::Key code = key[0].key();
    const QString letter = QString(QChar(char16_t(code))).toLower();
    QTest::sendKeyEvent(QTest::Press, window, code, letter, Qt::AltModifier);
    QTest::sendKeyEvent(QTest::Release, window, code, letter, Qt::AltModifier);
}

} // namespace

void AccessibilityTest::labelsNameTheirBoxesAndGiveTheirShortcuts_data()
{
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("box");
    QTest::addColumn<int>("entry");
    QTest::addColumn<QByteArray>("caption");
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("name");

    QTest::newRow("address") << "Label1"
                             << "Edit1" << 57 << QByteArray("&Address:") << int(Qt::Key_A)
                             << "Address:";
    QTest::newRow("port") << "Label2"
                          << "Edit2" << 58 << QByteArray("&Port:") << int(Qt::Key_P) << "Port:";
    QTest::newRow("password") << "Label3"
                              << "Edit3" << 59 << QByteArray("Pass&word:") << int(Qt::Key_W)
                              << "Password:";
    QTest::newRow("kick message") << "Label8"
                                  << "Edit6" << 26 << QByteArray("&Kick message:") << int(Qt::Key_K)
                                  << "Kick message:";
    // A caption without a shortcut names its box all the same.
    QTest::newRow("no shortcut") << "Label1"
                                 << "Edit1" << 57 << QByteArray("Host:") << 0 << "Host:";
}

void AccessibilityTest::labelsNameTheirBoxesAndGiveTheirShortcuts()
{
    QFETCH(QString, label);
    QFETCH(QString, box);
    QFETCH(int, entry);
    QFETCH(QByteArray, caption);
    QFETCH(int, key);
    QFETCH(QString, name);

    ScratchFolder folder;
    folder.write("lang/EN.TXT", languageTextWith(entry, caption));
    TestWindow w;
    QVERIFY(w.prompts.errors.empty());
    auto *shownLabel = w.form->findChild<QLabel *>(label);
    auto *edit = w.form->findChild<QLineEdit *>(box);
    QVERIFY(shownLabel != nullptr && edit != nullptr);
    // The free-text box is enabled once a configuration has arrived.
    edit->setEnabled(true);

    QCOMPARE(shownLabel->buddy(), edit);
    QCOMPARE(accessibleName(edit), name);
    // The "&" is not drawn: the label takes the room of its caption without it.
    QLabel plain(name, shownLabel->parentWidget());
    QCOMPARE(shownLabel->sizeHint(), plain.sizeHint());
    QCOMPARE(shownLabel->size(), shownLabel->sizeHint());

    if (key == 0)
        return;
    QVERIFY(w.showActive());
    QLineEdit *elsewhere = edit == w.form->Edit2 ? w.form->Edit3 : w.form->Edit2;
    elsewhere->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), elsewhere);
    QTest::keyClick(w.form.get(), Qt::Key(key), Qt::AltModifier);
    QTRY_COMPARE(QApplication::focusWidget(), edit);
}

void AccessibilityTest::shippedLanguagesNameEveryReachableControl_data()
{
    QTest::addColumn<QString>("file");
    // The names of Edit1, Edit2, Edit3 and Edit6: their labels' captions.
    QTest::addColumn<QStringList>("boxNames");

    QTest::newRow("English") << "EN.TXT"
                             << QStringList{"Address:", "Port:", "Password:", "Kick message:"};
    QTest::newRow("French") << "FR.txt"
                            << QStringList{"Adresse :", "Port :", "Mot de passe :",
                                           "Message d'expulsion :"};
    QTest::newRow("German") << "DE.txt"
                            << QStringList{"Adresse:", "Port:", "Passwort:", "Kick-Nachricht:"};
    QTest::newRow("Spanish") << "ES.txt"
                             << QStringList{QStringLiteral(u"Dirección:"),
                                            "Puerto:", QStringLiteral(u"Contraseña:"),
                                            QStringLiteral(u"Mensaje de expulsión:")};
    QTest::newRow("Italian") << "IT.txt"
                             << QStringList{
                                    "Indirizzo:", "Porta:", "Password:", "Messaggio di kick:"};
    QTest::newRow("Brazilian Portuguese")
        << "PT-BR.txt"
        << QStringList{QStringLiteral(u"Endereço:"), "Porta:", "Senha:", "Mensagem de kick:"};
    QTest::newRow("Dutch") << "NL.txt"
                           << QStringList{"Adres:", "Poort:", "Wachtwoord:", "Kickbericht:"};
    QTest::newRow("Polish") << "PL.txt"
                            << QStringList{"Adres:", "Port:", QStringLiteral(u"Hasło:"),
                                           "Komunikat przy kicku:"};
    QTest::newRow("Russian") << "RU.txt"
                             << QStringList{QStringLiteral(u"Адрес:"), QStringLiteral(u"Порт:"),
                                            QStringLiteral(u"Пароль:"),
                                            QStringLiteral(u"Сообщение при кике:")};
    // Chinese and Japanese write the access key's letter in brackets after the caption; the
    // name keeps the letter, as Qt reads a caption, and so says which key reaches the box.
    QTest::newRow("Simplified Chinese")
        << "ZH-CN.txt"
        << QStringList{QStringLiteral(u"地址(A)："), QStringLiteral(u"端口(P)："),
                       QStringLiteral(u"密码(W)："), QStringLiteral(u"踢出时的消息(K)：")};
    QTest::newRow("Japanese") << "JA.txt"
                              << QStringList{QStringLiteral(u"アドレス(A)："),
                                             QStringLiteral(u"ポート(P)："),
                                             QStringLiteral(u"パスワード(W)："),
                                             QStringLiteral(u"キック時のメッセージ(K)：")};
}

void AccessibilityTest::shippedLanguagesNameEveryReachableControl()
{
    QFETCH(QString, file);
    QFETCH(QStringList, boxNames);

    QFile shipped(ShippedLanguageFolder() + QLatin1Char('/') + file);
    QVERIFY(shipped.open(QIODevice::ReadOnly));
    ScratchFolder folder;
    folder.write("lang/EN.TXT", shipped.readAll());
    TestWindow w;
    QVERIFY(w.prompts.errors.empty());
    TForm1 &form = *w.form;

    // The boxes, by their labels.
    QLineEdit *const boxes[] = {form.Edit1, form.Edit2, form.Edit3, form.Edit6};
    for (int i = 0; i < 4; ++i) {
        QCOMPARE(accessibleName(boxes[i]), boxNames[i]);
        QCOMPARE(accessibleRole(boxes[i]), QAccessible::EditableText);
    }

    // Every control that takes the focus, in the window and in the About box, has a name;
    // buttons and boxes with a caption are named as it shows. A control that hands its focus on
    // (the tab control to its tabs) is never focused itself.
    QList<QWidget *> reachable;
    for (QWidget *widget : form.findChildren<QWidget *>() + w.about->findChildren<QWidget *>()) {
        if (widget->focusPolicy() != Qt::NoFocus && widget->focusProxy() == nullptr)
            reachable.append(widget);
    }
    // Those found include every box and button of the window, its tabs and the About box's OK.
    QList<QWidget *> expected = {w.about->OKButton, form.PageControl1->tabBar()};
    expected.append({form.Edit1, form.Edit2, form.Edit3, form.Edit6});
    expected.append({form.Button1, form.Button2, form.Button3, form.Button4, form.Button5});
    for (int number = TForm1::kFirstCheckBox; number <= TForm1::kLastCheckBox; ++number)
        expected.append(form.CheckBox(number));
    for (QWidget *widget : expected)
        QVERIFY2(reachable.contains(widget), qPrintable(widget->objectName()));
    for (QWidget *widget : reachable) {
        const QString what = widget->objectName() + QLatin1Char(' ') +
                             QString::fromLatin1(widget->metaObject()->className());
        QVERIFY2(!accessibleName(widget).isEmpty(), qPrintable(what + " has no name"));
        // (The tab bar's scroll arrows have no caption; Qt names them.)
        auto *button = qobject_cast<QAbstractButton *>(widget);
        if (button != nullptr && !button->text().isEmpty())
            QCOMPARE(accessibleName(button), shown(button->text()));
        if (auto *check = qobject_cast<QCheckBox *>(widget))
            QCOMPARE(accessibleRole(check), QAccessible::CheckBox);
        if (auto *push = qobject_cast<QPushButton *>(widget))
            QCOMPARE(accessibleRole(push), QAccessible::PushButton);
    }
    QCOMPARE(accessibleName(w.about->OKButton), QStringLiteral("OK"));

    // The tabs, by their captions.
    QTabBar *tabs = form.PageControl1->tabBar();
    QAccessibleInterface *tabList = QAccessible::queryAccessibleInterface(tabs);
    QVERIFY(tabList != nullptr);
    QVERIFY(tabList->childCount() >= tabs->count());
    for (int i = 0; i < tabs->count(); ++i) {
        QAccessibleInterface *tab = tabList->child(i);
        QVERIFY(tab != nullptr);
        QCOMPARE(tab->role(), QAccessible::PageTab);
        QVERIFY(!tab->text(QAccessible::Name).isEmpty());
        QCOMPARE(tab->text(QAccessible::Name), shown(tabs->tabText(i)));
    }

    // The menus and their items, by their captions without the shortcut marks.
    QAccessibleInterface *bar = QAccessible::queryAccessibleInterface(form.MainMenu1);
    QVERIFY(bar != nullptr);
    const QList<QMenu *> menus = {form.Fichier, form.Option, form.Aide};
    QCOMPARE(bar->childCount(), menus.size());
    for (int i = 0; i < menus.size(); ++i) {
        QAccessibleInterface *menu = bar->child(i);
        QCOMPARE(menu->role(), QAccessible::MenuItem);
        QVERIFY(!menu->text(QAccessible::Name).isEmpty());
        QCOMPARE(menu->text(QAccessible::Name), shown(menus[i]->title()));
        // The menu that opens is named as its entry in the bar: a screen reader says which
        // menu the user is in.
        QAccessibleInterface *popup = QAccessible::queryAccessibleInterface(menus[i]);
        QCOMPARE(popup->role(), QAccessible::PopupMenu);
        QCOMPARE(popup->text(QAccessible::Name), shown(menus[i]->title()));
        QCOMPARE(popup->childCount(), menus[i]->actions().size());
        for (int j = 0; j < popup->childCount(); ++j) {
            QAccessibleInterface *item = popup->child(j);
            QCOMPARE(item->role(), QAccessible::MenuItem);
            QVERIFY(!item->text(QAccessible::Name).isEmpty());
            QCOMPARE(item->text(QAccessible::Name), shown(menus[i]->actions().at(j)->text()));
        }
    }
}

void AccessibilityTest::shippedLanguagesGiveEachAccessKeyOnce_data()
{
    QTest::addColumn<QString>("file");
    // Every file of lang/, a new one too.
    const QStringList files = QDir(ShippedLanguageFolder()).entryList(QDir::Files, QDir::Name);
    QVERIFY(files.contains(QStringLiteral("EN.TXT")));
    for (const QString &file : files)
        QTest::newRow(qPrintable(file)) << file;
}

void AccessibilityTest::shippedLanguagesGiveEachAccessKeyOnce()
{
    QFETCH(QString, file);
    QFile shipped(ShippedLanguageFolder() + QLatin1Char('/') + file);
    QVERIFY(shipped.open(QIODevice::ReadOnly));
    ScratchFolder folder;
    folder.write("lang/EN.TXT", shipped.readAll());
    TestWindow w;
    QVERIFY(w.prompts.errors.empty());
    TForm1 &form = *w.form;
    QTabWidget *pages = form.PageControl1;

    // Every caption that shows in the window at once, the menu bar's included: one page's at a
    // time, whose hidden controls take no key.
    QList<Keyed> captions;
    for (QMenu *menu : {form.Fichier, form.Option, form.Aide})
        captions.append({menu->objectName(), menu->title()});
    for (int page = 0; page < pages->count(); ++page)
        captions.append({QStringLiteral("tab %1").arg(page + 1), pages->tabText(page)});
    for (QWidget *widget : form.findChildren<QWidget *>()) {
        QString caption;
        if (auto *group = qobject_cast<QGroupBox *>(widget))
            caption = group->title();
        else if (auto *label = qobject_cast<QLabel *>(widget))
            caption = label->text();
        else if (auto *button = qobject_cast<QAbstractButton *>(widget))
            caption = button->text();
        else
            continue;
        int page = -1;
        for (int i = 0; i < pages->count(); ++i) {
            if (pages->widget(i)->isAncestorOf(widget))
                page = i;
        }
        captions.append({widget->objectName(), caption, page});
    }
    for (int page = 0; page < pages->count(); ++page) {
        QMap<QKeySequence, QString> taken;
        for (const Keyed &keyed : std::as_const(captions)) {
            const QKeySequence key = accessKey(keyed.caption);
            if (key.isEmpty() || (keyed.page != -1 && keyed.page != page))
                continue;
            QVERIFY2(!taken.contains(key),
                     qPrintable(QStringLiteral("%1 \"%2\" and %3 both take %4")
                                    .arg(keyed.name, keyed.caption, taken.value(key),
                                         key.toString(QKeySequence::NativeText))));
            taken.insert(key, QStringLiteral("%1 \"%2\"").arg(keyed.name, keyed.caption));
        }
    }

    // What the README promises, each key pressed in the window: the four labels move the focus
    // to their boxes, the tabs show their pages, the buttons are pressed, the menus open.
    for (QWidget *control : std::initializer_list<QWidget *>{
             form.Label1, form.Label2, form.Label3, form.Label8, form.Button1, form.Button2,
             form.Button3, form.Button4, form.Button5})
        QVERIFY2(!accessKey(control->property("text").toString()).isEmpty(),
                 qPrintable(control->objectName()));
    QVERIFY(w.showActive());
    const QList<QPair<QLabel *, QLineEdit *>> labels = {{form.Label1, form.Edit1},
                                                        {form.Label2, form.Edit2},
                                                        {form.Label3, form.Edit3},
                                                        {form.Label8, form.Edit6}};
    // The free-text box is enabled once a configuration has arrived.
    form.Edit6->setEnabled(true);
    for (const auto &[label, box] : labels) {
        QLineEdit *elsewhere = box == form.Edit2 ? form.Edit3 : form.Edit2;
        elsewhere->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), elsewhere);
        pressAccessKey(&form, label->text());
        QTRY_VERIFY2(QApplication::focusWidget() == box, qPrintable(label->text()));
    }
    for (int page = 0; page < pages->count(); ++page) {
        pages->setCurrentIndex((page + 1) % pages->count());
        pressAccessKey(&form, pages->tabText(page));
        QTRY_VERIFY2(pages->currentIndex() == page, qPrintable(pages->tabText(page)));
    }
    // The check boxes take no key (those of a page would need ten letters more): Space ticks
    // the one with the focus.
    for (int number = TForm1::kFirstCheckBox; number <= TForm1::kLastCheckBox; ++number) {
        QVERIFY2(accessKey(form.CheckBox(number)->text()).isEmpty(),
                 qPrintable(form.CheckBox(number)->text()));
    }
    QCheckBox *box = form.CheckBox(13);
    // Enabled once a configuration has arrived.
    box->setEnabled(true);
    box->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), box);
    const bool ticked = box->isChecked();
    QTest::keyClick(box, Qt::Key_Space);
    QTRY_COMPARE(box->isChecked(), !ticked);
    // Last, as their handlers run: Connect with no address, the others with no connection;
    // whatever box they show is answered at once.
    for (QPushButton *button :
         {form.Button1, form.Button5, form.Button2, form.Button3, form.Button4}) {
        button->setEnabled(true);
        QSignalSpy pressed(button, &QAbstractButton::clicked);
        pressAccessKey(&form, button->text());
        QTRY_VERIFY2(pressed.count() == 1, qPrintable(button->text()));
    }
    // The menus, each closed again before the next: the window is active once more.
    for (QMenu *menu : {form.Fichier, form.Option}) {
        pressAccessKey(&form, menu->title());
        QTRY_VERIFY2(menu->isVisible(), qPrintable(menu->title()));
        menu->hide();
        QVERIFY(w.showActive());
    }
}

QTEST_MAIN(AccessibilityTest)
#include "tst_accessibility.moc"

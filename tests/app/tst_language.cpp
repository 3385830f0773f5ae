// Language files: loading at start-up and from the menu, the captions they give the window,
// and what is recorded of the files chosen.
#include "app/about_box.h"
#include "app/program_look.h"
#include "app/tform1.h"
#include "common/cp1252.h"
#include "i18n/caption_table.h"
#include "i18n/captions.h"
#include "i18n/language_text.h"
#include "test_support.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QFontMetrics>
#include <QGlyphRun>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRawFont>
#include <QRegularExpression>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTextLayout>
#include <QTimer>

#include <algorithm>
#include <iterator>
#include <memory>

class LanguageTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        qApp->setQuitOnLastWindowClosed(false);
        ApplyProgramLook();
    }

    void completeFileGivesEveryCaptionItsEntry_data();
    void completeFileGivesEveryCaptionItsEntry();
    void shippedFilesAreCompleteAndFitTheirControls_data();
    void shippedFilesAreCompleteAndFitTheirControls();
    void sameTextAgainChangesNothing_data();
    void sameTextAgainChangesNothing();
    void emptyPiecesShiftLaterCaptions();
    void shortFileKeepsTheCaptionsOfMissingEntries();
    void captionThatLooksLikeMarkupIsShownAsItStands();
    void byteOrderMarkMakesTheFileUtf8();
    void byteOrderMarkMovesNoEntry_data();
    void byteOrderMarkMovesNoEntry();
    void defaultNameIsFoundInAnotherLetterCase();
    void menuCommandLoadsRecordsAndReloadsOnCancel();
    void menuCommandCancelledFirstDoesNothing();
    void languageDialogOffersOneFilterNamedLang();
    void unreadableFileLeavesEverythingAsItWas();
    void oversizedFileIsRefusedWithoutLosingTheLanguage();
};

namespace {

// Every caption of the window with the entry it must carry, as "control" -> entry.
QList<QPair<QString, int>> captionEntries(const TForm1 &form)
{
    QList<QPair<QString, int>> list;
    Q_UNUSED(form);
    const int firstBoxes[] = {2, 19, 29, 39, 49};
    for (int page = 0; page < 5; ++page) {
        list.append({QStringLiteral("tab%1").arg(page), 48 + page});
        for (int row = 0; row < 10; ++row)
            list.append({QStringLiteral("CheckBox%1").arg(firstBoxes[page] + row), 16 + row});
    }
    for (const char *heading : {"Label6", "Label7", "Label9", "Label10", "Label11"})
        list.append({QString::fromLatin1(heading), 15});
    const QPair<const char *, int> others[] = {
        {"GroupBox1", 6},   {"GroupBox3", 14},  {"Label8", 26},     {"CheckBox12", 27},
        {"GroupBox4", 55},  {"CheckBox13", 48}, {"CheckBox14", 49}, {"CheckBox15", 50},
        {"CheckBox16", 51}, {"CheckBox17", 52}, {"CheckBox18", 56}, {"Label1", 57},
        {"Label2", 58},     {"Label3", 59},     {"Button1", 60},    {"Button2", 28},
        {"Button3", 63},    {"Button4", 64},    {"Button5", 65},    {"Fichier", 0},
        {"Quitter", 1},     {"Option", 2},      {"Aide", 4},        {"propos", 5},
        {"Language", 66}};
    for (const auto &[name, entry] : others)
        list.append({QString::fromLatin1(name), entry});
    return list;
}

// What a control shows of its entry: the boxes of GroupBox4 share their entries with the tabs,
// which take the access key.
QString shownCaption(const QString &name, const QString &caption)
{
    return ShowsWithoutAccessKey(name.toStdString()) ? WithoutAccessKey(caption) : caption;
}

QString captionOf(const TForm1 &form, const QString &name)
{
    if (name.startsWith(QLatin1String("tab")))
        return form.PageControl1->tabText(name.mid(3).toInt());
    QObject *object = form.findChild<QObject *>(name);
    if (auto *box = qobject_cast<QGroupBox *>(object))
        return box->title();
    if (auto *label = qobject_cast<QLabel *>(object))
        return label->text();
    if (auto *button = qobject_cast<QAbstractButton *>(object))
        return button->text();
    if (auto *menu = qobject_cast<QMenu *>(object))
        return menu->title();
    if (auto *action = qobject_cast<QAction *>(object))
        return action->text();
    return QStringLiteral("<no control %1>").arg(name);
}

// The font a caption is drawn in: its control's, the tab bar's for a tab, the menu's for an item.
QFont fontOf(const TForm1 &form, const QString &name)
{
    if (name.startsWith(QLatin1String("tab")))
        return form.PageControl1->tabBar()->font();
    QObject *object = form.findChild<QObject *>(name);
    if (auto *widget = qobject_cast<QWidget *>(object))
        return widget->font();
    if (auto *action = qobject_cast<QAction *>(object)) {
        if (auto *menu = qobject_cast<QMenu *>(action->parent()))
            return menu->font();
    }
    return QApplication::font();
}

bool isReadByACaption(int entry)
{
    return std::any_of(std::begin(kCaptionTable), std::end(kCaptionTable),
                       [entry](const CaptionSource &source) { return source.entry == entry; });
}

struct GlyphCheck
{
    QStringList missing;  // the characters drawn as the empty box of a glyph no font has
    QStringList families; // the fonts that draw the others
};

// Lays out each character of `text` in `font` as Qt draws it, falling back to another font
// where the font has no glyph for it, and looks at the glyph it ends up with. Glyph 0 is the
// empty box that stands for a character no font has.
GlyphCheck checkGlyphs(const QString &text, const QFont &font)
{
    GlyphCheck check;
    for (const char32_t character : text.toUcs4()) {
        if (QChar::isSpace(character))
            continue;
        // (QString::fromUcs4 would take a U+FEFF at the start for a byte order mark, and drop it.)
        const QString one = QStringView(QChar::fromUcs4(character)).toString();
        QTextLayout layout(one, font);
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
        const QList<QGlyphRun> runs = layout.glyphRuns();
        bool drawn = !runs.isEmpty();
        for (const QGlyphRun &run : runs) {
            const QList<quint32> glyphs = run.glyphIndexes();
            drawn = drawn && !glyphs.isEmpty() && !glyphs.contains(0u) &&
                    run.rawFont().supportsCharacter(character);
            if (!check.families.contains(run.rawFont().familyName()))
                check.families << run.rawFont().familyName();
        }
        if (!drawn)
            check.missing << QStringLiteral("U+%1").arg(uint(character), 4, 16, QLatin1Char('0'));
    }
    return check;
}

} // namespace

void LanguageTest::completeFileGivesEveryCaptionItsEntry_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("prefix"); // what every caption shows before its entry's number
    QTest::addColumn<QString>("start");  // what entry 0 shows before that
    QTest::newRow("Windows-1252") << NumberedLanguageText("\xE9") << QStringLiteral(u"é")
                                  << QString();
    // The same bytes after the mark are UTF-8: two of them make one letter. The mark itself is
    // the first character of entry 0, the invisible U+FEFF.
    QTest::newRow("UTF-8") << "\xEF\xBB\xBF" + NumberedLanguageText("\xC3\xA9\xD0\xB6\xE6\x8E\xA5")
                           << QStringLiteral(u"éж接") << QStringLiteral(u"\uFEFF");
    // Windows-1252 that happens to be valid UTF-8 stays Windows-1252 without the mark.
    QTest::newRow("UTF-8 without the mark")
        << NumberedLanguageText("\xC3\xA9") << QStringLiteral(u"Ã©") << QString();
}

void LanguageTest::completeFileGivesEveryCaptionItsEntry()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, prefix);
    QFETCH(QString, start);
    ScratchFolder folder;
    folder.write("lang/EN.TXT", file);
    TestWindow w;

    QVERIFY(w.prompts.errors.empty());
    // The holder keeps the file's bytes, mark and all: only the captions are read from it.
    QCOMPARE(w.form->Memo1.text(), file.toStdString());
    const auto entries = captionEntries(*w.form);
    QCOMPARE(entries.size(), 85);
    for (const auto &[name, entry] : entries)
        QCOMPARE(captionOf(*w.form, name),
                 (entry == 0 ? start : QString()) + prefix + QString::number(entry));
    QCOMPARE(w.form->windowTitle(), QStringLiteral("Gorvath Varnholt client version"));
    QCOMPARE(w.form->GroupBox2->title(), QStringLiteral("Pub"));
    QVERIFY(w.form->Label1->width() >= w.form->Label1->sizeHint().width()); // sized to its text
}

void LanguageTest::shippedFilesAreCompleteAndFitTheirControls_data()
{
    QTest::addColumn<QString>("file");
    // Windows-1252 holds the languages of Western Europe; the others need UTF-8.
    QTest::addColumn<bool>("utf8");
    QTest::newRow("EN") << QStringLiteral("EN.TXT") << false;
    QTest::newRow("FR") << QStringLiteral("FR.txt") << false;
    QTest::newRow("DE") << QStringLiteral("DE.txt") << false;
    QTest::newRow("ES") << QStringLiteral("ES.txt") << false;
    QTest::newRow("IT") << QStringLiteral("IT.txt") << false;
    QTest::newRow("PT-BR") << QStringLiteral("PT-BR.txt") << false;
    QTest::newRow("NL") << QStringLiteral("NL.txt") << false;
    QTest::newRow("PL") << QStringLiteral("PL.txt") << true;
    QTest::newRow("RU") << QStringLiteral("RU.txt") << true;
    QTest::newRow("ZH-CN") << QStringLiteral("ZH-CN.txt") << true;
    QTest::newRow("JA") << QStringLiteral("JA.txt") << true;
}

void LanguageTest::shippedFilesAreCompleteAndFitTheirControls()
{
    QFETCH(QString, file);
    QFETCH(bool, utf8);
    QFile shipped(ShippedLanguageFolder() + QLatin1Char('/') + file);
    QVERIFY(shipped.open(QIODevice::ReadOnly));
    const QByteArray content = shipped.readAll();

    const Bytes text = NormaliseLanguageText(content.toStdString());
    const LanguageEncoding encoding = LanguageEncodingOf(text);
    QCOMPARE(encoding == LanguageEncoding::Utf8, utf8);
    // Non-ASCII bytes that read as UTF-8 in a file without the mark: a UTF-8 file whose mark
    // was lost, which would show every such letter as two or three wrong ones.
    if (!utf8) {
        const bool ascii = std::all_of(content.begin(), content.end(),
                                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
        QVERIFY2(ascii || !QByteArrayView(content).isValidUtf8(), "UTF-8 without its mark");
    }
    const auto table = LanguageTable(text);
    QVERIFY2(table.size() >= 67, qPrintable(QString::number(table.size())));
    // The places that nothing reads name their own number, so that an entry lost or added
    // before them shows here, not as captions one place off.
    for (int entry = 0; entry <= kLastCaptionEntry; ++entry) {
        const QString caption = CaptionText(table[std::size_t(entry)], encoding);
        QVERIFY2(!caption.contains(QChar::ReplacementCharacter), qPrintable(caption));
        if (!isReadByACaption(entry)) {
            QVERIFY2(caption.contains(QRegularExpression(QStringLiteral("\\b%1\\b").arg(entry))),
                     qPrintable(QStringLiteral("entry %1 is \"%2\"").arg(entry).arg(caption)));
        }
    }

    ScratchFolder folder;
    folder.write("lang/EN.TXT", content);
    TestWindow w;
    QVERIFY(w.prompts.errors.empty());
    w.form->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.form.get()));

    // Every caption is drawn in glyphs, not in the empty boxes of a character no font has:
    // measured with the fonts the control really draws it with, fallbacks included.
    // (A code point that no font has, as Unicode assigns it no character: the check sees it.)
    QCOMPARE(checkGlyphs(QStringLiteral(u"a\u0378"), QApplication::font()).missing,
             QStringList{"U+0378"});
    QStringList fonts;
    for (const auto &[name, entry] : captionEntries(*w.form)) {
        const QString caption = captionOf(*w.form, name);
        QVERIFY2(caption == shownCaption(name, CaptionText(table[std::size_t(entry)], encoding)),
                 qPrintable(name));
        const GlyphCheck drawn = checkGlyphs(caption, fontOf(*w.form, name));
        QVERIFY2(
            drawn.missing.isEmpty(),
            qPrintable(
                QStringLiteral("%1 \"%2\" lacks %3").arg(name, caption, drawn.missing.join(' '))));
        for (const QString &family : drawn.families) {
            if (!fonts.contains(family))
                fonts << family;
        }
    }
    qInfo("%s is drawn with %s", qPrintable(file), qPrintable(fonts.join(QStringLiteral(", "))));

    for (QAbstractButton *button : w.form->findChildren<QAbstractButton *>()) {
        const QString name = button->objectName();
        if (!name.startsWith(QLatin1String("CheckBox")) &&
            !name.startsWith(QLatin1String("Button")))
            continue;
        QVERIFY2(!button->text().startsWith(QLatin1String("CheckBox")) &&
                     !button->text().startsWith(QLatin1String("Button")),
                 qPrintable(button->objectName()));
        QVERIFY2(button->sizeHint().width() <= button->width(),
                 qPrintable(QStringLiteral("%1 \"%2\" needs %3, has %4")
                                .arg(button->objectName(), button->text())
                                .arg(button->sizeHint().width())
                                .arg(button->width())));
        // Taller glyphs of another script are not cut at the top or the bottom.
        const int glyphHeight = button->fontMetrics().boundingRect(button->text()).height();
        QVERIFY2(glyphHeight <= button->height(),
                 qPrintable(QStringLiteral("%1 \"%2\" is %3 high, has %4")
                                .arg(button->objectName(), button->text())
                                .arg(glyphHeight)
                                .arg(button->height())));
    }
    // All five tabs show at once, without scroll arrows.
    QVERIFY2(w.form->PageControl1->tabBar()->sizeHint().width() <= w.form->PageControl1->width(),
             qPrintable(QString::number(w.form->PageControl1->tabBar()->sizeHint().width())));
    // The labels of the login group end before the boxes they name.
    for (QLabel *label : {w.form->Label1, w.form->Label2, w.form->Label3})
        QVERIFY2(label->geometry().right() < w.form->Edit1->x(), qPrintable(label->text()));
    for (QLabel *heading : {w.form->Label6, w.form->Label8})
        QVERIFY(heading->geometry().right() < heading->parentWidget()->width());
    // A group's caption ends inside its frame.
    for (QGroupBox *group : {w.form->GroupBox1, w.form->GroupBox3, w.form->GroupBox4}) {
        QVERIFY2(group->minimumSizeHint().width() <= group->width(),
                 qPrintable(QStringLiteral("%1 \"%2\" needs %3, has %4")
                                .arg(group->objectName(), group->title())
                                .arg(group->minimumSizeHint().width())
                                .arg(group->width())));
    }
    QVERIFY(w.form->MainMenu1->sizeHint().width() <= w.form->width());
    QVERIFY(!w.form->Fichier->title().contains(QLatin1String("xxx")));
}

void LanguageTest::sameTextAgainChangesNothing_data()
{
    QTest::addColumn<QByteArray>("first");
    QTest::addColumn<QByteArray>("second");
    const QByteArray crlf = NumberedLanguageText("e").replace(";", ";\r\n");
    QTest::newRow("sameFile") << crlf << crlf;
    QTest::newRow("lfInsteadOfCrLf") << crlf << QByteArray(crlf).replace("\r\n", "\n");
    QTest::newRow("crInsteadOfCrLf") << crlf << QByteArray(crlf).replace("\r\n", "\r");
    QTest::newRow("junkAfterNul") << crlf << crlf + QByteArray("\0;junk;junk", 11);
    const QByteArray marked =
        "\xEF\xBB\xBF" + NumberedLanguageText("\xD0\xB6").replace(";", ";\r\n");
    QTest::newRow("markedLfInsteadOfCrLf") << marked << QByteArray(marked).replace("\r\n", "\n");
}

void LanguageTest::sameTextAgainChangesNothing()
{
    QFETCH(QByteArray, first);
    QFETCH(QByteArray, second);
    ScratchFolder folder;
    folder.write("lang/EN.TXT", first);
    TestWindow w;
    QVERIFY2(w.form->Button1->text().endsWith(QLatin1String("60")),
             qPrintable(w.form->Button1->text()));

    // A caption changed behind the language's back shows whether the captions were set again.
    w.form->Button1->setText(QStringLiteral("untouched"));
    w.prompts.nextFiles << folder.write("lang/other.txt", second);
    w.form->Language->trigger();
    QVERIFY(w.prompts.errors.empty());
    QCOMPARE(w.form->Button1->text(), QStringLiteral("untouched"));
    QCOMPARE(w.form->Edit7.text(), Bytes("other.txt")); // the load itself went through
}

void LanguageTest::emptyPiecesShiftLaterCaptions()
{
    ScratchFolder folder;
    // ";;" between entries 0 and 1, and a ";" at the very start: neither takes a number.
    QByteArray text = NumberedLanguageText("e");
    text.replace("e0;e1;", "e0;;e1;");
    folder.write("lang/EN.TXT", ";" + text);
    TestWindow w;
    QCOMPARE(w.form->Fichier->title(), QStringLiteral("e0"));
    QCOMPARE(w.form->Quitter->text(), QStringLiteral("e1"));
    QCOMPARE(w.form->Language->text(), QStringLiteral("e66"));
}

void LanguageTest::captionThatLooksLikeMarkupIsShownAsItStands()
{
    // A language file is text: a caption is shown verbatim, never read as markup (which could
    // hide text, or fetch an image named by the file).
    ScratchFolder folder;
    QByteArray text = NumberedLanguageText("e");
    text.replace("e57;", "<i>Address</i> <img src=\"x.png\">;");
    text.replace("e26;", "<b>Kick</b>;");
    folder.write("lang/EN.TXT", text);
    TestWindow w;
    for (QLabel *label : {w.form->Label1, w.form->Label8}) {
        const QString caption = label->text();
        QVERIFY2(caption.startsWith(QLatin1Char('<')), qPrintable(caption));
        // Drawn as the characters it holds, so it takes their whole width.
        QVERIFY2(label->sizeHint().width() >= label->fontMetrics().horizontalAdvance(caption),
                 qPrintable(caption));
    }
}

void LanguageTest::shortFileKeepsTheCaptionsOfMissingEntries()
{
    ScratchFolder folder;
    folder.write("lang/EN.TXT", NumberedLanguageText("s", 10));
    TestWindow w;
    QVERIFY(w.prompts.errors.empty());
    QCOMPARE(w.form->Fichier->title(), QStringLiteral("s0"));
    QCOMPARE(w.form->GroupBox1->title(), QStringLiteral("s6"));
    QCOMPARE(w.form->GroupBox3->title(), QStringLiteral("GroupBox3"));
    QCOMPARE(w.form->Button1->text(), QStringLiteral("Button1"));
    QCOMPARE(w.form->Language->text(), QStringLiteral("xxx"));

    // An empty file has no entry at all.
    w.prompts.nextFiles << folder.write("lang/empty.txt", QByteArray());
    w.form->Language->trigger();
    QVERIFY(w.prompts.errors.empty());
    QCOMPARE(w.form->Fichier->title(), QStringLiteral("s0"));
    QCOMPARE(w.form->Memo1.text(), Bytes());
}

void LanguageTest::byteOrderMarkMakesTheFileUtf8()
{
    ScratchFolder folder;
    folder.write("lang/EN.TXT", NumberedLanguageText("e"));
    const QString marked =
        folder.write("lang/PL.txt", "\xEF\xBB\xBF" + NumberedLanguageText("\xC4\x85"));
    TestWindow w;
    QCOMPARE(w.form->Fichier->title(), QStringLiteral("e0"));

    w.prompts.nextFiles << marked;
    w.form->Language->trigger();
    QVERIFY(w.prompts.errors.empty());
    // The mark is the first character of entry 0, which shows as nothing.
    QCOMPARE(w.form->Fichier->title(), QStringLiteral(u"\uFEFFą0"));
    QCOMPARE(w.form->Button1->text(), QStringLiteral(u"ą60"));
    QCOMPARE(w.form->Edit7.text(), Bytes("PL.txt"));

    // The same entries as Windows-1252 bytes, without the mark, are a text of their own.
    w.prompts.nextFiles << folder.write("lang/PL-1252.txt", NumberedLanguageText("\xB9"));
    w.form->Language->trigger();
    QCOMPARE(w.form->Fichier->title(), QStringLiteral(u"¹0"));
    // And the mark in front of them makes them broken UTF-8, which still loads whole.
    w.prompts.nextFiles << folder.write("lang/broken.txt",
                                        "\xEF\xBB\xBF" + NumberedLanguageText("\xB9"));
    w.form->Language->trigger();
    QVERIFY(w.prompts.errors.empty());
    QCOMPARE(w.form->Fichier->title(), QStringLiteral(u"\uFEFF\uFFFD0"));
    QCOMPARE(w.form->Language->text(), QStringLiteral(u"\uFFFD66"));
}

namespace {

// Entries 1 to 66 of NumberedLanguageText(prefix), each after its ";": a text that a file
// completes with an entry 0 of its own.
QByteArray FromEntryOne(const QByteArray &prefix)
{
    return NumberedLanguageText(prefix).mid(prefix.size() + 1);
}

} // namespace

void LanguageTest::byteOrderMarkMovesNoEntry_data()
{
    QTest::addColumn<QByteArray>("file");
    // What the menus Fichier (entry 0) and Quitter (entry 1), Button1 (entry 60) and the item
    // Language (entry 66) show.
    QTest::addColumn<QStringList>("captions");
    const QByteArray mark = "\xEF\xBB\xBF";
    const QByteArray zhe = "\xD0\xB6"; // "ж" in UTF-8
    const QStringList utf8{QStringLiteral(u"ж1"), QStringLiteral(u"ж60"), QStringLiteral(u"ж66")};
    QTest::newRow("marked, the mark before the first entry's text")
        << mark + NumberedLanguageText(zhe) << QStringList{QStringLiteral(u"\uFEFFж0")} + utf8;
    // The mark's bytes alone make entry 0: the entry after it is entry 1, not entry 0.
    QTest::newRow("marked, the mark alone before the first ;")
        << mark + FromEntryOne(zhe) << QStringList{QStringLiteral(u"\uFEFF")} + utf8;
    // A line break after the mark is one at the start of what shows: not shown.
    QTest::newRow("marked, a line break between the mark and the first entry's text")
        << mark + "\r\n" + NumberedLanguageText(zhe)
        << QStringList{QStringLiteral(u"\uFEFFж0")} + utf8;
    QTest::newRow("marked, the mark and a line break before the first ;")
        << mark + "\r\n" + FromEntryOne(zhe) << QStringList{QStringLiteral(u"\uFEFF")} + utf8;

    const QByteArray ae = "\xE6"; // "æ" in Windows-1252
    const QStringList windows1252{QStringLiteral(u"æ1"), QStringLiteral(u"æ60"),
                                  QStringLiteral(u"æ66")};
    QTest::newRow("unmarked, text before the first entry's text")
        << "x" + NumberedLanguageText(ae) << QStringList{QStringLiteral(u"xæ0")} + windows1252;
    QTest::newRow("unmarked, text alone before the first ;")
        << "x" + FromEntryOne(ae) << QStringList{QStringLiteral(u"x")} + windows1252;
    // Not at the very start, the mark's bytes are three letters of Windows-1252.
    QTest::newRow("unmarked, the mark's bytes after a line break")
        << "\r\n" + mark + FromEntryOne(ae) << QStringList{QStringLiteral(u"ï»¿")} + windows1252;
}

void LanguageTest::byteOrderMarkMovesNoEntry()
{
    QFETCH(QByteArray, file);
    QFETCH(QStringList, captions);
    ScratchFolder folder;
    folder.write("lang/EN.TXT", NumberedLanguageText("e"));
    TestWindow w;

    w.prompts.nextFiles << folder.write("lang/other.txt", file);
    w.form->Language->trigger();
    QVERIFY2(w.prompts.errors.empty(), qPrintable(w.prompts.errorTexts().join(" | ")));
    QCOMPARE(w.form->Memo1.text(), NormaliseLanguageText(file.toStdString()));
    const QString fichier = w.form->Fichier->title();
    QCOMPARE(QStringList({fichier, w.form->Quitter->text(), w.form->Button1->text(),
                          w.form->Language->text()}),
             captions);
    // A U+FEFF that opens the menu's title takes no room on the menu bar.
    if (fichier.startsWith(QChar(0xFEFF))) {
        const QFontMetrics metrics = w.form->MainMenu1->fontMetrics();
        QCOMPARE(metrics.horizontalAdvance(fichier), metrics.horizontalAdvance(fichier.mid(1)));
    }
}

void LanguageTest::defaultNameIsFoundInAnotherLetterCase()
{
    ScratchFolder folder;
    folder.write("lang/en.txt", NumberedLanguageText("lower"));
    TestWindow w;
    QVERIFY(w.prompts.errors.empty());
    QCOMPARE(w.form->Button1->text(), QStringLiteral("lower60"));
}

void LanguageTest::menuCommandLoadsRecordsAndReloadsOnCancel()
{
    ScratchFolder folder;
    folder.write("lang/EN.TXT", NumberedLanguageText("en"));
    const QString french = folder.write("lang/FR.txt", NumberedLanguageText("fr"));
    TestWindow w;
    QCOMPARE(w.form->OpenDialog1.settings.initialFolder, QStringLiteral("./lang"));
    QCOMPARE(w.form->OpenDialog1.settings.patterns, QStringList{"*.txt"});

    w.prompts.nextFiles << french;
    w.form->Language->trigger();
    QCOMPARE(w.form->Button1->text(), QStringLiteral("fr60"));
    QCOMPARE(w.form->Edit7.text(), Bytes("FR.txt"));
    std::vector<Bytes> expected{"Memo3"};
    for (const QString &piece : french.split(QLatin1Char('/')))
        expected.push_back(toBytes(piece));
    QCOMPARE(w.form->Memo3.lines(), expected);
    QCOMPARE(w.form->Memo3.lines()[1], Bytes()); // the absolute path's empty first piece

    // Edited in the meantime, then the dialog cancelled: the same file is loaded again.
    folder.write("lang/FR.txt", NumberedLanguageText("fr2"));
    w.form->Language->trigger();
    QCOMPARE(w.prompts.dialogPrefills.back(), french);
    QCOMPARE(w.form->Button1->text(), QStringLiteral("fr260"));
    QCOMPARE(w.form->Edit7.text(), Bytes("FR.txt"));
    QCOMPARE(w.form->Memo3.count(), 1 + 2 * (expected.size() - 1));
    QVERIFY(w.prompts.errors.empty());
}

void LanguageTest::menuCommandCancelledFirstDoesNothing()
{
    ScratchFolder folder;
    folder.write("lang/EN.TXT", NumberedLanguageText("en"));
    TestWindow w;
    w.form->Language->trigger();
    QCOMPARE(w.prompts.dialogPrefills.size(), 1u);
    QCOMPARE(w.form->Memo3.count(), 1u);
    QCOMPARE(w.form->Edit7.text(), Bytes("Edit7"));
    QVERIFY(w.prompts.errors.empty());
}

void LanguageTest::languageDialogOffersOneFilterNamedLang()
{
    ScratchFolder folder;
    // The shipped files, and one beside them that is no language file.
    const QStringList shipped = QDir(ShippedLanguageFolder()).entryList(QDir::Files, QDir::Name);
    for (const QString &name : shipped) {
        QFile file(ShippedLanguageFolder() + QLatin1Char('/') + name);
        QVERIFY(file.open(QIODevice::ReadOnly));
        folder.write(QStringLiteral("lang/") + name, file.readAll());
    }
    folder.write("lang/notes.md", "Not a language file");
    TestWindow w;

    // The real dialog, looked at while it is open and then cancelled.
    QStringList filterTexts;
    QStringList nameFilters;
    QString folderShown;
    QStringList filesShown;
    bool seen = false;
    QTimer look;
    look.setInterval(10);
    connect(&look, &QTimer::timeout, this, [&] {
        // Looked for among the top-level widgets: a dialog the platform shows natively is not
        // the active modal widget, and would otherwise stay open for good.
        QFileDialog *dialog = nullptr;
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (auto *found = qobject_cast<QFileDialog *>(widget); found && found->isVisible())
                dialog = found;
        }
        if (dialog == nullptr)
            return;
        look.stop();
        seen = true;
        if (const auto *types = dialog->findChild<QComboBox *>(QStringLiteral("fileTypeCombo"))) {
            for (int i = 0; i < types->count(); ++i)
                filterTexts << types->itemText(i);
        }
        nameFilters = dialog->nameFilters();
        folderShown = dialog->directory().absolutePath();
        // The folder is read in the background; the list fills once it has been.
        if (const auto *list = dialog->findChild<QListView *>(QStringLiteral("listView"))) {
            QTRY_VERIFY(list->model()->rowCount(list->rootIndex()) > 0);
            for (int row = 0; row < list->model()->rowCount(list->rootIndex()); ++row)
                filesShown << list->model()->index(row, 0, list->rootIndex()).data().toString();
        }
        dialog->reject();
    });
    look.start();
    WidgetPrompts prompts;
    const std::optional<QString> chosen =
        prompts.chooseFile(w.form->OpenDialog1.settings, QString());

    QVERIFY(seen);
    QCOMPARE(chosen, std::nullopt);
    QCOMPARE(filterTexts, QStringList{"Lang"});
    // Only the name is shown: the filter itself still offers the language files only.
    QCOMPARE(nameFilters, QStringList{"Lang (*.txt)"});
    QCOMPARE(folderShown, QDir(folder.path() + QStringLiteral("/lang")).absolutePath());
    // Every language file by its own name, "EN.TXT" in capitals included.
    filesShown.sort();
    QCOMPARE(filesShown, shipped);
}

void LanguageTest::unreadableFileLeavesEverythingAsItWas()
{
    ScratchFolder folder;
    folder.write("lang/EN.TXT", NumberedLanguageText("en"));
    TestWindow w;
    const QString missing = folder.path() + QStringLiteral("/lang/gone.txt");
    w.prompts.nextFiles << missing << folder.path() + QStringLiteral("/lang");
    w.form->Language->trigger();
    w.form->Language->trigger();

    QCOMPARE(w.prompts.errors.size(), 2u);
    QVERIFY2(w.prompts.errors[0].text.contains(missing), qPrintable(w.prompts.errors[0].text));
    QVERIFY(w.prompts.errors[1].text.contains(QLatin1String("dossier")));
    QCOMPARE(w.form->Button1->text(), QStringLiteral("en60"));
    QCOMPARE(w.form->Memo3.count(), 1u);
    QCOMPARE(w.form->Edit7.text(), Bytes("Edit7"));
}

void LanguageTest::oversizedFileIsRefusedWithoutLosingTheLanguage()
{
    ScratchFolder folder;
    folder.write("lang/EN.TXT", NumberedLanguageText("en"));
    TestWindow w;
    QByteArray huge(int(kLanguageTextCapacity) + 1, 'a');
    w.prompts.nextFiles << folder.write("lang/huge.txt", huge);
    w.form->Language->trigger();
    QCOMPARE(w.prompts.errors.size(), 1u);
    QVERIFY(w.prompts.errors[0].text.contains(QStringLiteral(u"capacité")));
    QCOMPARE(w.form->Button1->text(), QStringLiteral("en60"));
    QCOMPARE(w.form->Edit7.text(), Bytes("Edit7"));

    // Line breaks that only grow past the capacity on the way in are refused as well.
    w.prompts.nextFiles << folder.write("lang/breaks.txt",
                                        QByteArray(int(kLanguageTextCapacity) / 2 + 1, '\n'));
    w.form->Language->trigger();
    QCOMPARE(w.prompts.errors.size(), 2u);
    QCOMPARE(w.form->Button1->text(), QStringLiteral("en60"));
}

QTEST_MAIN(LanguageTest)
#include "tst_language.moc"

// The language text held by Memo1, the captions it gives the window, and the Language menu
// command.
#include "app/tform1.h"

#include "common/cp1252.h"
#include "common/text_helpers.h"
#include "i18n/captions.h"
#include "i18n/language_files.h"
#include "i18n/language_text.h"

#include <QAction>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>

#include <functional>
#include <vector>

void TForm1::LoadLanguageFile(const QString &path)
{
    const QString file = ResolveLanguagePath(path);
    Memo1.setText(NormaliseLanguageText(ReadLanguageFile(file, Memo1.capacity())));
}

void TForm1::Memo1Change(QObject *)
{
    const std::vector<Bytes> table = LanguageTable(Memo1.text());

    using Setter = std::function<void(const QString &)>;
    std::vector<std::pair<int, Setter>> captions;
    captions.reserve(85);
    auto group = [&](int entry, QGroupBox *box) {
        captions.emplace_back(entry, [box](const QString &text) { box->setTitle(text); });
    };
    auto label = [&](int entry, QLabel *l) {
        captions.emplace_back(entry, [l](const QString &text) {
            l->setText(text);
            l->adjustSize();
        });
    };
    auto button = [&](int entry, QAbstractButton *b) {
        captions.emplace_back(entry, [b](const QString &text) { b->setText(text); });
    };
    auto menu = [&](int entry, QMenu *m) {
        captions.emplace_back(entry, [m](const QString &text) { m->setTitle(text); });
    };
    auto item = [&](int entry, QAction *a) {
        captions.emplace_back(entry, [a](const QString &text) { a->setText(text); });
    };

    // The order in which the captions are set.
    group(6, GroupBox1);
    group(14, GroupBox3);
    QLabel *const headings[] = {Label6, Label7, Label9, Label10, Label11};
    const int firstBoxOfPage[] = {2, 19, 29, 39, 49};
    for (int page = 0; page < 5; ++page) {
        captions.emplace_back(48 + page, [this, page](const QString &text) {
            PageControl1->setTabText(page, text);
        });
        label(15, headings[page]);
        for (int row = 0; row < 10; ++row)
            button(16 + row, CheckBox(firstBoxOfPage[page] + row));
    }
    label(26, Label8);
    button(27, CheckBox(12));
    group(55, GroupBox4);
    for (int page = 0; page < 5; ++page)
        button(48 + page, CheckBox(13 + page));
    button(56, CheckBox(18));
    label(57, Label1);
    label(58, Label2);
    label(59, Label3);
    button(60, Button1);
    button(28, Button2);
    button(63, Button3);
    button(64, Button4);
    button(65, Button5);
    menu(0, Fichier);
    item(1, Quitter);
    menu(2, Option);
    menu(4, Aide);
    item(5, propos);
    item(66, Language);

    // A short language file leaves the captions of its missing entries as they are.
    for (const auto &[entry, set] : captions) {
        if (static_cast<std::size_t>(entry) < table.size())
            set(CaptionText(table[static_cast<std::size_t>(entry)]));
    }
}

void TForm1::LanguageClick(QObject *)
{
    // Whether the user chose or cancelled is not consulted: a cancelled dialog leaves the
    // earlier choice in place, and that file is loaded again.
    if (const auto chosen = m_prompts.chooseFile(OpenDialog1.settings, OpenDialog1.FileName))
        OpenDialog1.FileName = *chosen;
    if (OpenDialog1.FileName.isEmpty())
        return;

    LoadLanguageFile(OpenDialog1.FileName);

    Bytes pieces = toBytes(OpenDialog1.FileName);
    for (char &c : pieces) {
        if (c == '\\' || c == '/')
            c = '#';
    }
    for (Bytes &piece : SplitFields(pieces, "#", true))
        Memo3.append(std::move(piece));
    Edit7.setText(Memo3.line(Memo3.count() - 1));
}

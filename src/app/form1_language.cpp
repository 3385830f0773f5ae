// The language text held by Memo1, the captions it gives the window, and the Language menu
// command.
#include "app/tform1.h"

#include "common/cp1252.h"
#include "common/text_helpers.h"
#include "i18n/caption_table.h"
#include "i18n/captions.h"
#include "i18n/language_files.h"
#include "i18n/language_text.h"

#include <QAbstractButton>
#include <QAction>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QTabWidget>

#include <vector>

void TForm1::LoadLanguageFile(const QString &path)
{
    const QString file = ResolveLanguagePath(path);
    Memo1.setText(NormaliseLanguageText(ReadLanguageFile(file, Memo1.capacity())));
}

void TForm1::Memo1Change(QObject *)
{
    const std::vector<Bytes> table = LanguageTable(Memo1.text());
    const LanguageEncoding encoding = LanguageEncodingOf(Memo1.text());
    // A short language file leaves the captions of its missing entries as they are.
    for (const CaptionSource &source : kCaptionTable) {
        const auto entry = static_cast<std::size_t>(source.entry);
        if (entry >= table.size())
            continue;
        const QString caption = CaptionText(table[entry], encoding);
        SetCaption(source.control,
                   ShowsWithoutAccessKey(source.control) ? WithoutAccessKey(caption) : caption);
    }
}

void TForm1::SetCaption(std::string_view control, const QString &text)
{
    QObject *target =
        findChild<QObject *>(QLatin1String(control.data(), qsizetype(control.size())));
    if (auto *group = qobject_cast<QGroupBox *>(target)) {
        group->setTitle(text);
    } else if (auto *label = qobject_cast<QLabel *>(target)) {
        label->setText(text);
        label->adjustSize(); // labels size themselves to their text
    } else if (auto *button = qobject_cast<QAbstractButton *>(target)) {
        button->setText(text);
    } else if (auto *menu = qobject_cast<QMenu *>(target)) {
        menu->setTitle(text);
        // The bar names its entry after the title; the menu that opens has no name of its own.
        menu->setAccessibleName(SpokenCaption(text));
    } else if (auto *item = qobject_cast<QAction *>(target)) {
        item->setText(text);
    } else if (auto *page = qobject_cast<QWidget *>(target); PageControl1->indexOf(page) >= 0) {
        PageControl1->setTabText(PageControl1->indexOf(page), text);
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

// The main window's own handlers: its creation step, the menus of the application shell, and
// closing.
#include "app/about_box.h"
#include "app/tform1.h"

#include "adpane/advert_browser.h"
#include "common/cp1252.h"
#include "i18n/language_files.h"

#include <QCloseEvent>

void TForm1::FormCreate(QObject *)
{
    ApplyEnabledSet(enabled_sets::kCreation);

    const Bytes languageName = ReadLanguageName();
    m_languageNameAtStart = languageName;
    LoadLanguageFile(toQString(Bytes(kLanguageFolder) + languageName));

    CppWebBrowser1->Navigate(AdvertisementAddress());
}

void TForm1::QuitterClick(QObject *)
{
    Form1->close();
}

void TForm1::proposClick(QObject *)
{
    // A box that is already visible is left as it is, not even raised.
    if (AboutBox == nullptr || AboutBox->isVisible())
        return;
    AboutBox->showWhereLeft();
}

void TForm1::closeEvent(QCloseEvent *event)
{
    // A close handler that fails abandons the close: the window stays open and the next
    // attempt runs the handler again.
    bool closing = false;
    guarded([&] {
        FormClose(this);
        closing = true;
    });
    if (closing)
        event->accept();
    else
        event->ignore();
}

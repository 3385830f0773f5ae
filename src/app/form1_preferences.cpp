// The preferences file as the main window uses it: the language name read at start-up and
// stored at every close.
#include "app/preferences.h"
#include "app/tform1.h"

#include <optional>

Bytes TForm1::ReadLanguageName()
{
    return ReadLanguageNameFrom(PreferencesFilePath());
}

void TForm1::WriteLanguageName(const Bytes &value)
{
    WriteLanguageNameTo(PreferencesFilePath(), value);
}

void TForm1::FormClose(QObject *)
{
    // Memo3 grows past its first line only when a language chosen from the menu was loaded;
    // Edit7 then holds that file's bare name.
    std::optional<LanguageChoice> choice;
    if (Memo3.count() > 1)
        choice = LanguageChoice{Edit7.text(), OpenDialog1.FileName};
    if (const auto name = LanguageNameToStore(m_languageNameAtStart, choice, Memo1.text()))
        WriteLanguageName(*name);
}

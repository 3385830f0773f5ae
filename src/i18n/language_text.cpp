#include "i18n/language_text.h"

#include "common/ascii.h"
#include "common/text_helpers.h"

Bytes NormaliseLanguageText(BytesView fileContent)
{
    fileContent = CutAtNul(fileContent);

    Bytes out;
    out.reserve(fileContent.size() + fileContent.size() / 16);
    for (std::size_t i = 0; i < fileContent.size(); ++i) {
        const char c = fileContent[i];
        if (c == '\r') {
            out += "\r\n";
            if (i + 1 < fileContent.size() && fileContent[i + 1] == '\n')
                ++i;
        } else if (c == '\n') {
            out += "\r\n";
        } else {
            out += c;
        }
    }
    return out;
}

LanguageEncoding LanguageEncodingOf(BytesView languageText)
{
    return languageText.starts_with(kUtf8Mark) ? LanguageEncoding::Utf8
                                               : LanguageEncoding::Windows1252;
}

std::vector<Bytes> LanguageTable(BytesView languageText)
{
    return SplitFields(languageText, ";", false);
}

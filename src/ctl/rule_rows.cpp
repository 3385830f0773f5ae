#include "ctl/rule_rows.h"

#include "ctl/english_language.h"
#include "ctl/shown_text.h"
#include "i18n/caption_table.h"
#include "i18n/captions.h"
#include "i18n/language_text.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Where a field shows in the window: the page or group that holds its control, and the row.
struct Place
{
    std::string container;
    int row;
};

Place placeOf(std::size_t field)
{
    constexpr std::size_t rowsOnAPage = 10;
    if (field < rowsOnAPage)
        return {"TabSheet1", static_cast<int>(field) + 1};
    if (field == 10)
        return {"GroupBox3", 3};
    if (field <= 15)
        return {"GroupBox4", static_cast<int>(field) - 10};
    if (field == 16)
        return {"GroupBox3", 4};
    if (field == kFreeTextField)
        return {"GroupBox3", 2};
    const std::size_t onLaterPages = field - kSavedFlagCount;
    return {"TabSheet" + std::to_string(2 + onLaterPages / rowsOnAPage),
            static_cast<int>(onLaterPages % rowsOnAPage) + 1};
}

// The control that shows a field: CheckBox2 to CheckBox58, and the free text's label.
std::string controlOf(std::size_t field)
{
    return field == kFreeTextField ? "Label8" : "CheckBox" + std::to_string(field + 2);
}

// The caption a control has in the window, as a screen reader says it: no access key (neither
// its marks nor the "(&K)" of Chinese and Japanese), no line breaks, and for a label no colon
// after it.
std::optional<QString> captionOf(const std::vector<Bytes> &table, LanguageEncoding encoding,
                                 std::string_view control)
{
    for (const CaptionSource &source : kCaptionTable) {
        if (source.control != control)
            continue;
        if (static_cast<std::size_t>(source.entry) >= table.size())
            return std::nullopt;
        QString caption =
            SpokenCaption(WithoutAccessKey(CaptionText(table[source.entry], encoding))).trimmed();
        while (caption.endsWith(u':'))
            caption = caption.chopped(1).trimmed();
        return caption;
    }
    return std::nullopt;
}

// Each field's caption from a language text; nothing where the text lacks an entry.
std::array<std::optional<QString>, kRowCount> captionsOf(BytesView languageText)
{
    const std::vector<Bytes> table = LanguageTable(languageText);
    const LanguageEncoding encoding = LanguageEncodingOf(languageText);
    std::array<std::optional<QString>, kRowCount> rows;
    for (std::size_t field = 0; field < kRowCount; ++field) {
        const std::optional<QString> container =
            captionOf(table, encoding, placeOf(field).container);
        const std::optional<QString> own = captionOf(table, encoding, controlOf(field));
        if (container && own)
            rows[field] = *container + QStringLiteral(": ") + *own;
    }
    return rows;
}

} // namespace

RowCaptions::RowCaptions()
{
    const auto english = captionsOf(EnglishLanguageText());
    for (std::size_t field = 0; field < kRowCount; ++field)
        m_rows[field] = english[field].value_or(QStringLiteral("field %1").arg(field));
}

RowCaptions::RowCaptions(BytesView languageText) : RowCaptions()
{
    // A language file is text from outside, shown on the terminal as every other such text is.
    const auto captions = captionsOf(languageText);
    for (std::size_t field = 0; field < kRowCount; ++field) {
        if (const std::optional<QString> &caption = captions[field])
            m_rows[field] = Shown(*caption);
    }
}

QString WindowPlace(std::size_t field)
{
    const Place place = placeOf(field);
    const std::vector<Bytes> english = LanguageTable(EnglishLanguageText());
    const QString container =
        captionOf(english, LanguageEncoding::Windows1252, place.container).value_or(QString());
    const QString shown = place.container.starts_with("TabSheet")
                              ? QStringLiteral("tab %1").arg(container)
                              : container;
    return QStringLiteral("%1, row %2").arg(shown).arg(place.row);
}

bool SentByApply(std::size_t field)
{
    return field < kSavedFlagCount || field == kFreeTextField;
}

#include "ctl/rule_rows.h"

#include "i18n/caption_table.h"
#include "i18n/captions.h"
#include "i18n/language_text.h"

#include <optional>
#include <string>
#include <string_view>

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

QString placeText(std::size_t field)
{
    const Place place = placeOf(field);
    constexpr std::string_view page = "TabSheet";
    const QString container =
        place.container.starts_with(page)
            ? QStringLiteral("tab page %1")
                  .arg(QString::fromLatin1(place.container.substr(page.size())))
            : QString::fromLatin1(place.container);
    return QStringLiteral("%1, row %2").arg(container).arg(place.row);
}

// The caption a control has in the window, as a screen reader says it: no shortcut marks,
// no line breaks, and for a label no colon after it.
std::optional<QString> captionOf(const std::vector<Bytes> &table, LanguageEncoding encoding,
                                 std::string_view control)
{
    for (const CaptionSource &source : kCaptionTable) {
        if (source.control != control)
            continue;
        if (static_cast<std::size_t>(source.entry) >= table.size())
            return std::nullopt;
        QString caption = SpokenCaption(CaptionText(table[source.entry], encoding)).trimmed();
        while (caption.endsWith(u':'))
            caption = caption.chopped(1).trimmed();
        return caption;
    }
    return std::nullopt;
}

} // namespace

RowCaptions::RowCaptions()
{
    for (std::size_t field = 0; field < kRowCount; ++field)
        m_rows[field] = placeText(field);
    m_rows[kFreeTextField] = placeText(kFreeTextField) + QStringLiteral(", free text");
}

RowCaptions::RowCaptions(BytesView languageText) : RowCaptions()
{
    const std::vector<Bytes> table = LanguageTable(languageText);
    const LanguageEncoding encoding = LanguageEncodingOf(languageText);
    for (std::size_t field = 0; field < kRowCount; ++field) {
        const std::optional<QString> container =
            captionOf(table, encoding, placeOf(field).container);
        const std::optional<QString> own = captionOf(table, encoding, controlOf(field));
        if (container && own)
            m_rows[field] = *container + QStringLiteral(": ") + *own;
    }
}

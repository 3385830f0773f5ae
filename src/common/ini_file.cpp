#include "common/ini_file.h"

#include "common/ascii.h"
#include "common/cp1252.h"
#include "common/failure.h"
#include "common/failure_texts.h"
#include "common/plain_file.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <string_view>

namespace {

constexpr BytesView kUtf8ByteOrderMark = "\xEF\xBB\xBF";

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

BytesView trimmed(BytesView text)
{
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

// One line of the file, as offsets into it: [begin, contentEnd) is the text without its line
// ending, [contentEnd, end) the ending itself ("\n", "\r\n" or nothing on a last line).
struct Line
{
    std::size_t begin;
    std::size_t contentEnd;
    std::size_t end;
};

enum class LineKind
{
    Other,
    Section,
    Key
};

struct ParsedLine
{
    LineKind kind = LineKind::Other;
    BytesView name;           // the section's or the key's name
    std::size_t valueBegin{}; // where a key's value starts (blanks after "=" skipped)
    std::size_t valueEnd{};   // where it ends (trailing blanks left out)
};

ParsedLine parseLine(BytesView content, const Line &line)
{
    std::size_t start = line.begin;
    if (start == 0 && content.substr(0, line.contentEnd).starts_with(kUtf8ByteOrderMark))
        start = kUtf8ByteOrderMark.size();
    const BytesView text = content.substr(start, line.contentEnd - start);
    const BytesView body = trimmed(text);
    ParsedLine parsed;
    if (body.empty() || body.front() == ';' || body.front() == '#')
        return parsed;
    if (body.front() == '[') {
        const auto close = body.find(']');
        if (close != BytesView::npos) {
            parsed.kind = LineKind::Section;
            parsed.name = trimmed(body.substr(1, close - 1));
        }
        return parsed;
    }
    const auto equals = text.find('=');
    if (equals == BytesView::npos)
        return parsed;
    parsed.name = trimmed(text.substr(0, equals));
    if (parsed.name.empty())
        return parsed;
    parsed.kind = LineKind::Key;
    std::size_t valueBegin = start + equals + 1;
    std::size_t valueEnd = line.contentEnd;
    while (valueBegin < valueEnd && isBlank(content[valueBegin]))
        ++valueBegin;
    while (valueEnd > valueBegin && isBlank(content[valueEnd - 1]))
        --valueEnd;
    parsed.valueBegin = valueBegin;
    parsed.valueEnd = valueEnd;
    return parsed;
}

template <typename Visit> void forEachLine(BytesView content, Visit &&visit)
{
    std::size_t begin = 0;
    while (begin < content.size()) {
        const auto newline = content.find('\n', begin);
        Line line{};
        line.begin = begin;
        if (newline == BytesView::npos) {
            line.contentEnd = line.end = content.size();
        } else {
            line.end = newline + 1;
            line.contentEnd =
                (newline > begin && content[newline - 1] == '\r') ? newline - 1 : newline;
        }
        if (!visit(line))
            return;
        begin = line.end;
    }
}

// Where a key stands in a file, or where it would go.
struct KeyPlace
{
    std::optional<ParsedLine> key;     // its first occurrence in the section
    std::optional<Line> lastOfSection; // last key line (or the header) of the section's first block
};

KeyPlace findKey(BytesView content, BytesView section, BytesView key)
{
    KeyPlace place;
    bool inSection = false;
    bool inFirstBlock = false;
    forEachLine(content, [&](const Line &line) {
        const ParsedLine parsed = parseLine(content, line);
        if (parsed.kind == LineKind::Section) {
            inSection = EqualsIgnoringAsciiCase(parsed.name, section);
            inFirstBlock = inSection && !place.lastOfSection;
            if (inFirstBlock)
                place.lastOfSection = line;
        } else if (parsed.kind == LineKind::Key && inSection) {
            if (EqualsIgnoringAsciiCase(parsed.name, key)) {
                place.key = parsed;
                return false;
            }
            if (inFirstBlock)
                place.lastOfSection = line;
        }
        return true;
    });
    return place;
}

BytesView lineEndingOf(BytesView content)
{
    const auto newline = content.find('\n');
    if (newline != BytesView::npos && newline > 0 && content[newline - 1] == '\r')
        return "\r\n";
    return "\n";
}

// The line end that closes `before`, an unterminated last line, so that lines can follow it.
// It must not join with what the line already ends in: an LF right after a CR would make a
// CR LF ending of that CR and take it from the line's value. After a CR only a whole CR LF
// leaves the line as it read, whatever the file's own style.
BytesView closingLineEnd(BytesView before, BytesView eol)
{
    return before.ends_with('\r') ? BytesView("\r\n") : eol;
}

} // namespace

std::optional<Bytes> ReadIniValue(BytesView content, BytesView section, BytesView key)
{
    const KeyPlace place = findKey(content, section, key);
    if (!place.key)
        return std::nullopt;
    BytesView value =
        content.substr(place.key->valueBegin, place.key->valueEnd - place.key->valueBegin);
    // A value ends at its first NUL, as it does for every reader that keeps C strings.
    value = CutAtNul(value);
    return Bytes(value);
}

bool IsStorableIniValue(BytesView value)
{
    if (value.find_first_of(BytesView("\r\n\0", 3)) != BytesView::npos)
        return false;
    return value.empty() || (!isBlank(value.front()) && !isBlank(value.back()));
}

Bytes WithIniValue(BytesView content, BytesView section, BytesView key, BytesView value)
{
    const KeyPlace place = findKey(content, section, key);
    Bytes result;
    result.reserve(content.size() + section.size() + key.size() + value.size() + 8);
    if (place.key) {
        result.append(content.substr(0, place.key->valueBegin));
        result.append(value);
        result.append(content.substr(place.key->valueEnd));
        return result;
    }
    const BytesView eol = lineEndingOf(content);
    const auto keyLine = [&](Bytes &out) {
        out.append(key);
        out.push_back('=');
        out.append(value);
        out.append(eol);
    };
    if (place.lastOfSection) {
        const Line &after = *place.lastOfSection;
        result.append(content.substr(0, after.end));
        if (after.end == after.contentEnd) // the section's last line is the file's last, open
            result.append(closingLineEnd(result, eol));
        keyLine(result);
        result.append(content.substr(after.end));
        return result;
    }
    result.append(content);
    if (!content.empty() && content.back() != '\n')
        result.append(closingLineEnd(content, eol));
    result.push_back('[');
    result.append(section);
    result.push_back(']');
    result.append(eol);
    keyLine(result);
    return result;
}

namespace {

struct LoadedFile
{
    bool usable = true; // false: the file exists but could not be read whole
    Bytes content;
    Bytes reason; // why it is not usable, in the system's language
};

LoadedFile loadIniFile(const QString &path)
{
    LoadedFile loaded;
    PlainFile file = ReadPlainFile(path, kIniFileLimit, false);
    switch (file.state) {
    case PlainFileState::Read:
        loaded.content = std::move(file.content);
        return loaded;
    case PlainFileState::Missing:
        return loaded;
    case PlainFileState::Folder:
        loaded.reason = file_failure::kFolder;
        break;
    case PlainFileState::NotPlainFile:
        loaded.reason = file_failure::kNotPlainFile;
        break;
    case PlainFileState::AccessDenied:
    case PlainFileState::Unreadable:
        loaded.reason = file_failure::kUnreadable;
        break;
    case PlainFileState::TooLarge:
        loaded.reason = file_failure::kTooLarge;
        break;
    }
    loaded.usable = false;
    return loaded;
}

[[noreturn]] void failWrite(const QString &path, BytesView reason)
{
    throw Failure(CannotWriteFileText(path, reason));
}

Bytes saveFailureReason(const QSaveFile &file, const QString &folder)
{
    switch (file.error()) {
    case QFileDevice::PermissionsError:
        return file_failure::kAccessDenied;
    case QFileDevice::OpenError:
        if (!QFileInfo(folder).isWritable())
            return file_failure::kAccessDenied;
        break;
    case QFileDevice::WriteError:
        return file_failure::kDiskWriteError;
    case QFileDevice::RenameError:
        return file_failure::kNotReplaced;
    default:
        break;
    }
    return toBytes(file.errorString());
}

} // namespace

std::optional<Bytes> ReadIniFileValue(const QString &path, BytesView section, BytesView key)
{
    const LoadedFile loaded = loadIniFile(path);
    if (!loaded.usable)
        return std::nullopt;
    return ReadIniValue(loaded.content, section, key);
}

void WriteIniFileValue(const QString &path, BytesView section, BytesView key, BytesView value)
{
    if (!IsStorableIniValue(value))
        failWrite(path, file_failure::kValueNotStorable);
    const LoadedFile loaded = loadIniFile(path);
    if (!loaded.usable)
        failWrite(path, loaded.reason);
    const Bytes content = WithIniValue(loaded.content, section, key, value);

    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder))
        failWrite(path, file_failure::kFolderNotCreated);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        failWrite(path, saveFailureReason(file, folder));
    const auto size = static_cast<qint64>(content.size());
    if (file.write(content.data(), size) != size) {
        const Bytes reason = saveFailureReason(file, folder);
        file.cancelWriting();
        failWrite(path, reason);
    }
    // commit() flushes, syncs and renames; until it succeeds the old file is untouched.
    if (!file.commit())
        failWrite(path, saveFailureReason(file, folder));
}

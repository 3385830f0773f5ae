// gorvath-ctl's services file on any bytes, as the tool reads one that others may write: reading
// it takes memory in proportion to the file, no more; a file it refuses is named with what is
// wrong shown escaped; and every line it takes is the service that line says, word for word (a
// plain reading of the line's form, here, against the reader's), each word as the tool shows it
// escaped and still as it was read.
#include "ctl/inventory.h"
#include "ctl/shown_text.h"
#include "ctl/usage_error.h"
#include "fuzz_check.h"
#include "fuzz_shown_text.h"

#include <QByteArray>
#include <QChar>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

// The sanitizers' allocator calls hooks on each allocation and release; an engine that brings
// no sanitizer has none, and the memory bound is not checked there.
extern "C" {
int __sanitizer_install_malloc_and_free_hooks(void (*onMalloc)(const volatile void *, std::size_t),
                                              void (*onFree)(const volatile void *))
    __attribute__((weak));
std::size_t __sanitizer_get_allocated_size(const volatile void *pointer) __attribute__((weak));
}

namespace {

const QString kPath = QStringLiteral("/etc/gorvath/services");
const QString kFolder = QStringLiteral("/etc/gorvath/");
const QString kHome = QStringLiteral("/home/fuzz");

// Bytes of the heap in use at once while a file is read and its services held, for each byte of
// the file, plus a fixed part: a bound that grows with the file as it does, never faster. A
// service a line of two bytes ("a\n") is the most it holds: the line, its text, the service's
// record and the list of them growing, about 120 bytes a byte of the file.
constexpr long long kHeapPerByte = 256;
constexpr long long kHeapFixed = 1 << 20;

std::atomic<bool> g_counting{false};
std::atomic<long long> g_inUse{0};
std::atomic<long long> g_mostInUse{0};

void onMalloc(const volatile void *, std::size_t size)
{
    if (!g_counting.load(std::memory_order_relaxed))
        return;
    const long long now =
        g_inUse.fetch_add(static_cast<long long>(size)) + static_cast<long long>(size);
    long long most = g_mostInUse.load();
    while (now > most && !g_mostInUse.compare_exchange_weak(most, now)) {
    }
}

void onFree(const volatile void *pointer)
{
    if (!g_counting.load(std::memory_order_relaxed) || pointer == nullptr)
        return;
    g_inUse.fetch_sub(static_cast<long long>(__sanitizer_get_allocated_size(pointer)));
}

bool memoryIsCounted()
{
    static const bool installed = __sanitizer_install_malloc_and_free_hooks != nullptr &&
                                  __sanitizer_get_allocated_size != nullptr &&
                                  __sanitizer_install_malloc_and_free_hooks(onMalloc, onFree) != 0;
    return installed;
}

int hexValue(QChar c)
{
    if (c >= u'0' && c <= u'9')
        return c.unicode() - u'0';
    if (c >= u'a' && c <= u'f')
        return c.unicode() - u'a' + 10;
    return -1;
}

// The text a shown one stands for: "\x1b", "\u202e" and "\U000e0001" read back. Only for a text
// with no backslash of its own, which shows the same as an escape.
std::optional<QString> readBack(const QString &shown)
{
    std::vector<char32_t> out;
    for (qsizetype i = 0; i < shown.size(); ++i) {
        if (shown[i] != u'\\') {
            char32_t c = shown[i].unicode();
            if (shown[i].isHighSurrogate() && i + 1 < shown.size() &&
                shown[i + 1].isLowSurrogate()) {
                c = QChar::surrogateToUcs4(shown[i], shown[i + 1]);
                ++i;
            }
            out.push_back(c);
            continue;
        }
        if (i + 1 >= shown.size())
            return std::nullopt;
        const QChar kind = shown[i + 1];
        const int digits = kind == u'x' ? 2 : kind == u'u' ? 4 : kind == u'U' ? 8 : 0;
        if (digits == 0 || i + 1 + digits >= shown.size())
            return std::nullopt;
        char32_t c = 0;
        for (int d = 0; d < digits; ++d) {
            const int value = hexValue(shown[i + 2 + d]);
            if (value < 0)
                return std::nullopt;
            c = c * 16 + static_cast<char32_t>(value);
        }
        out.push_back(c);
        i += 1 + digits;
    }
    // Character by character: a decoder would drop a byte order mark at the start, and an
    // escaped surrogate half stands for itself, alone.
    QString text;
    for (const char32_t c : out) {
        if (QChar::requiresSurrogates(c)) {
            text.append(QChar(QChar::highSurrogate(c)));
            text.append(QChar(QChar::lowSurrogate(c)));
        } else {
            text.append(QChar(static_cast<char16_t>(c)));
        }
    }
    return text;
}

// As the tool shows `text` in a message: nothing a terminal acts on, and, but for a text with a
// backslash of its own, the very text once read back.
void checkShown(const QString &text)
{
    const QString shown = Shown(text);
    FUZZ_CHECK(FuzzShowsNothingRaw(shown));
    if (!text.contains(u'\\'))
        FUZZ_CHECK(readBack(shown) == text);
}

// The blanks between the words of a line: those of the regular expressions' \s, ASCII's.
bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\v' || c == u'\f' || c == u'\r';
}

// A line of the file, as its form reads: [NAME=]ADDRESS[:PORT] and words.
struct LineWords
{
    bool named = false;
    QString name;
    QString address;
    std::optional<QString> port;
    QStringList words;
};

LineWords readWords(const QString &line)
{
    LineWords read;
    qsizetype at = 0;
    while (at < line.size() && !isBlank(line[at]) && line[at] != u'=')
        ++at;
    qsizetype equals = at;
    while (equals < line.size() && isBlank(line[equals]))
        ++equals;
    qsizetype rest = 0;
    if (equals < line.size() && line[equals] == u'=') {
        read.named = true;
        read.name = line.first(at);
        rest = equals + 1;
    }
    QString word;
    for (qsizetype i = rest; i <= line.size(); ++i) {
        if (i == line.size() || isBlank(line[i])) {
            if (!word.isEmpty())
                read.words.append(word);
            word.clear();
        } else {
            word.append(line[i]);
        }
    }
    if (!read.words.isEmpty()) {
        QString first = read.words.takeFirst();
        if (const qsizetype colon = first.lastIndexOf(u':'); colon >= 0) {
            read.port = first.sliced(colon + 1);
            first.truncate(colon);
        }
        read.address = first;
    }
    return read;
}

// A password file's PATH as the tool is to open it: from the home for "~" and "~/...", as it is
// when it begins with "/", else from the services file's folder.
QString pathOf(const QString &word)
{
    if (word == u"~" || word.startsWith(QStringLiteral("~/")))
        return kHome + word.sliced(1);
    if (word.startsWith(u'/'))
        return word;
    return kFolder + word;
}

void checkTaken(const QString &text, const std::vector<ServiceTarget> &services)
{
    // A byte order mark before the first line is no part of it.
    const QStringList lines = (text.startsWith(QChar(0xFEFF)) ? text.sliced(1) : text).split(u'\n');
    std::size_t next = 0;
    for (QString line : lines) {
        if (const qsizetype comment = line.indexOf(u'#'); comment >= 0)
            line.truncate(comment);
        line = line.trimmed();
        if (line.isEmpty())
            continue;
        FUZZ_CHECK(next < services.size());
        const ServiceTarget &service = services[next++];
        const LineWords read = readWords(line);

        FUZZ_CHECK(service.name == (read.named ? read.name : QString()));
        FUZZ_CHECK(service.address == read.address);
        FUZZ_CHECK(service.port == (read.port ? read.port->toUInt() : kDefaultServicePort));
        std::optional<QString> groups;
        std::optional<QString> passwordFile;
        std::optional<QString> expect;
        for (const QString &word : read.words) {
            if (word.startsWith(QStringLiteral("group=")) && !groups)
                groups = word.sliced(6);
            else if (word.startsWith(QStringLiteral("password-file=")) && !passwordFile)
                passwordFile = word.sliced(14);
            else if (word.startsWith(QStringLiteral("expect=")) && !expect)
                expect = word.sliced(7);
            else
                FUZZ_CHECK(!"a word the line does not take");
        }
        FUZZ_CHECK(service.groups.join(u',') == groups.value_or(QString()));
        FUZZ_CHECK(service.passwordFile == (passwordFile ? pathOf(*passwordFile) : QString()));
        // A state to expect is one of the two, and none is expected where the line names none.
        if (expect) {
            FUZZ_CHECK(*expect == u"running" || *expect == u"stopped");
            FUZZ_CHECK(service.expectRunning == (*expect == u"running"));
        } else {
            FUZZ_CHECK(!service.expectRunning);
        }

        // Its NAME, address and groups need no escape: they show as they are, in a message, a
        // metrics label or a JSON line alike.
        FUZZ_CHECK(Shown(service.label()) == service.label());
        for (const QString &group : service.groups)
            FUZZ_CHECK(Shown(group) == group && !group.isEmpty());
        // A path is opened as the system reads it: up to a NUL, which no path can hold.
        FUZZ_CHECK(!service.passwordFile.contains(QChar(0)));
        checkShown(service.passwordFile);
    }
    FUZZ_CHECK(next == services.size());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    qputenv("HOME", kHome.toUtf8());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray content(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    const bool counted = memoryIsCounted();
    g_inUse = 0;
    g_mostInUse = 0;
    g_counting = counted;
    std::optional<std::vector<ServiceTarget>> services;
    std::optional<QString> refusal;
    try {
        services = ParseServicesFile(content, kPath);
    } catch (const UsageError &error) {
        refusal = error.text();
    }
    g_counting = false;
    if (counted)
        FUZZ_CHECK(g_mostInUse <= kHeapPerByte * static_cast<long long>(size) + kHeapFixed);

    if (refusal) {
        // Named by the file (and the line), what is wrong in it shown escaped.
        FUZZ_CHECK(refusal->startsWith(kPath + u':'));
        FUZZ_CHECK(FuzzShowsNothingRaw(*refusal));
        return 0;
    }
    checkTaken(QString::fromUtf8(content), *services);
    return 0;
}

// The real window against hostile language files and preferences files: huge, binary, empty of
// separators, made of separators only, UTF-8 that is broken; a preferences file that cannot
// be read or written, or is not a file at all. Each gets its clear error or its fallback, the
// event loop keeps turning, and nothing else of the user's is lost.
#include "app/error_guard.h"
#include "app/tform1.h"
#include "common/cp1252.h"
#include "common/failure_texts.h"
#include "common/ini_file.h"
#include "common/text_holder.h"
#include "heartbeat.h"
#include "i18n/captions.h"
#include "i18n/language_text.h"
#include "test_support.h"

#include <QAction>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray ReadAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Bytes 1 to 255 in order, a NUL, then bytes that must never be read.
QByteArray BinaryLanguageFile()
{
    QByteArray bytes;
    for (int b = 1; b < 256; ++b)
        bytes += static_cast<char>(b);
    return bytes + QByteArray("\0never read;never;read", 22);
}

} // namespace

class HostileFileTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void languageFileFromTheMenu_data();
    void languageFileFromTheMenu();
    void languageFileThatIsAPipe();
    void preferencesFile_data();
    void preferencesFile();
    void preferencesFolderNobodyCanWrite();

private:
    void openWindow();
    void closeWindow()
    {
        m_form = nullptr;
        m_prompts = nullptr;
        m_window.reset();
    }
    QString preferencesPath() const { return m_config->filePath(QStringLiteral("Orlenta.ini")); }

    std::unique_ptr<QTemporaryDir> m_config;
    std::unique_ptr<ScratchFolder> m_folder;
    std::unique_ptr<TestWindow> m_window;
    TForm1 *m_form = nullptr;              // m_window's
    RecordingPrompts *m_prompts = nullptr; // m_window's
    std::unique_ptr<Heartbeat> m_heartbeat;
    QByteArray m_previousConfigHome;
};

void HostileFileTest::init()
{
    m_config = std::make_unique<QTemporaryDir>();
    QVERIFY(m_config->isValid());
    m_previousConfigHome = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config->path()));
    m_folder = std::make_unique<ScratchFolder>();
    m_folder->write(QStringLiteral("lang/EN.TXT"), NumberedLanguageText("e"));
    m_folder->write(QStringLiteral("lang/FR.txt"), NumberedLanguageText("f"));
    m_heartbeat = std::make_unique<Heartbeat>();
}

void HostileFileTest::cleanup()
{
    if (m_heartbeat->ticks() > 0) {
        QVERIFY2(m_heartbeat->longestGapMs() <= Heartbeat::kLongestAllowedGapMs,
                 qPrintable(QStringLiteral("the event loop stood still for %1 ms")
                                .arg(m_heartbeat->longestGapMs())));
    }
    m_heartbeat.reset();
    closeWindow();
    m_folder.reset();
    // A test may have taken the write permission away; the folder must still be removable.
    QFile::setPermissions(m_config->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_CONFIG_HOME", m_previousConfigHome);
    m_config.reset();
}

void HostileFileTest::openWindow()
{
    m_window = std::make_unique<TestWindow>(); // in m_folder
    m_form = m_window->form.get();
    m_prompts = &m_window->prompts;
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form));
    m_heartbeat->restart();
}

void HostileFileTest::languageFileFromTheMenu_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("error");     // empty: the file loads
    QTest::addColumn<QStringList>("menus"); // Fichier, Option, Aide afterwards

    const QString capacityError =
        toQString(ErrorBoxText(CapacityExceededText(kLanguageTextCapacity)));
    const QStringList unchanged{"e0", "e2", "e4"};

    QTest::newRow("50 MiB") << NumberedLanguageText("h").leftJustified(50 << 20, 'x')
                            << capacityError << unchanged;
    const QByteArray binary = BinaryLanguageFile();
    const std::vector<Bytes> binaryEntries =
        LanguageTable(NormaliseLanguageText(BytesView(binary.constData(), binary.size())));
    // Bytes 1 to 58 before the one ";", bytes 60 to 255 after it; entries 2 and 4 missing.
    QTest::newRow("binary") << binary << QString()
                            << QStringList{
                                   CaptionText(binaryEntries.at(0), LanguageEncoding::Windows1252),
                                   "e2", "e4"};
    QTest::newRow("only separators") << QByteArray(4096, ';') << QString() << unchanged;
    QTest::newRow("no separator") << QByteArray("One entry\r\nover two lines\r\n") << QString()
                                  << QStringList{"One entry over two lines", "e2", "e4"};
    // After the UTF-8 byte order mark: every byte value, and sequences that are not UTF-8 in
    // the entries the menus show. Each shows as U+FFFD, and no entry is lost or moved.
    const QByteArray markedBinary = "\xEF\xBB\xBF" + binary;
    const std::vector<Bytes> markedEntries = LanguageTable(
        NormaliseLanguageText(BytesView(markedBinary.constData(), markedBinary.size())));
    QTest::newRow("UTF-8, binary")
        << markedBinary << QString()
        << QStringList{CaptionText(markedEntries.at(0), LanguageEncoding::Utf8), "e2", "e4"};
    QTest::newRow("UTF-8, broken sequences")
        << "\xEF\xBB\xBF"
           "Plik\xC5;\xE6\x8E;\xC0\xAFOpcje\r\n;\xF4\x90\x80\x80;\xED\xA0\x80Pomoc\xE6;" +
               NumberedLanguageText("b").mid(QByteArray("b0;b1;b2;b3;b4;").size())
        << QString()
        << QStringList{QStringLiteral(u"\uFEFFPlik\uFFFD"), QStringLiteral(u"\uFFFD\uFFFDOpcje"),
                       QStringLiteral(u"\uFFFD\uFFFD\uFFFDPomoc\uFFFD")};
    // The mark alone is entry 0, and the file has no other.
    QTest::newRow("UTF-8, the mark alone") << QByteArray("\xEF\xBB\xBF") << QString()
                                           << QStringList{QStringLiteral(u"\uFEFF"), "e2", "e4"};
    QTest::newRow("UTF-8, the mark cut short")
        << "\xEF\xBB" + NumberedLanguageText("b") << QString()
        << QStringList{QStringLiteral(u"ï»b0"), "b2", "b4"};
}

void HostileFileTest::languageFileFromTheMenu()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, error);
    QFETCH(QStringList, menus);

    openWindow();
    QCOMPARE(m_form->Fichier->title(), QStringLiteral("e0"));
    const Bytes textBefore = m_form->Memo1.text();
    const QString path = m_folder->write(QStringLiteral("lang/hostile.txt"), content);
    m_prompts->nextFiles = QStringList{path};
    m_form->Language->trigger();

    QCOMPARE(
        QStringList({m_form->Fichier->title(), m_form->Option->title(), m_form->Aide->title()}),
        menus);
    if (!error.isEmpty()) {
        // Refused whole: the language in effect, and the record of the choices, stay.
        QCOMPARE(m_prompts->errorTexts(), QStringList{error});
        QCOMPARE(m_form->Memo1.text(), textBefore);
        QCOMPARE(m_form->Edit7.text(), Bytes("Edit7"));
        return;
    }
    QCOMPARE(m_prompts->errorTexts(), QStringList());
    QCOMPARE(m_form->Memo1.text(),
             NormaliseLanguageText(BytesView(content.constData(), content.size())));
    QCOMPARE(m_form->Edit7.text(), Bytes("hostile.txt"));
    // The window still answers: another language loads over it.
    m_prompts->nextFiles = QStringList{m_folder->path() + QStringLiteral("/lang/FR.txt")};
    m_form->Language->trigger();
    QCOMPARE(m_form->Fichier->title(), QStringLiteral("f0"));
}

void HostileFileTest::languageFileThatIsAPipe()
{
    // A pipe that nobody writes to: opening it for reading would wait for a writer for ever.
    const QString pipe = m_folder->path() + QStringLiteral("/lang/pipe.txt");
    QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    const QString refused = toQString(ErrorBoxText("Impossible d'ouvrir le fichier \"" +
                                                   toBytes(pipe) + "\". Acc\xE8s refus\xE9"));

    openWindow();
    m_prompts->nextFiles = QStringList{pipe};
    m_form->Language->trigger();
    QCOMPARE(m_prompts->errorTexts(), QStringList{refused});
    QCOMPARE(m_form->Fichier->title(), QStringLiteral("e0"));
    QCOMPARE(m_form->Edit7.text(), Bytes("Edit7"));

    // The same at start-up, as the default language file: the window opens all the same.
    closeWindow();
    const QString english = m_folder->path() + QStringLiteral("/lang/EN.TXT");
    QVERIFY(QFile::remove(english));
    QCOMPARE(::mkfifo(QFile::encodeName(english).constData(), 0600), 0);
    openWindow();
    QCOMPARE(m_prompts->errors.size(), std::size_t{1});
    QVERIFY2(m_prompts->errors.front().text.contains(QStringLiteral(u"Accès refusé")),
             qPrintable(m_prompts->errors.front().text));
    QVERIFY(m_form->isVisible());
}

enum class PreferencesKind
{
    Huge,
    Binary,
    Folder,
    Fifo,
    Unreadable,
    ReadOnlyFolder
};
Q_DECLARE_METATYPE(PreferencesKind)

void HostileFileTest::preferencesFile_data()
{
    QTest::addColumn<PreferencesKind>("kind");
    QTest::newRow("huge") << PreferencesKind::Huge;
    QTest::newRow("binary") << PreferencesKind::Binary;
    QTest::newRow("a folder in place of the file") << PreferencesKind::Folder;
    QTest::newRow("a pipe in place of the file") << PreferencesKind::Fifo;
    QTest::newRow("unreadable") << PreferencesKind::Unreadable;
    QTest::newRow("read-only folder") << PreferencesKind::ReadOnlyFolder;
}

void HostileFileTest::preferencesFile()
{
    QFETCH(PreferencesKind, kind);
    const QString path = preferencesPath();
    const bool root = ::geteuid() == 0;
    // The user's own settings, which no outcome may lose.
    const QByteArray userSection = "\n[Window]\nwidth=640\n";

    QByteArray content;
    bool readable = true; // the start-up read can see the stored name
    bool writable = true; // closing can store the name
    switch (kind) {
    case PreferencesKind::Huge:
        // Past the reader's limit: neither read nor rewritten, so nothing of it is lost.
        content = "[LANGUAGE]\nuse=FR.txt" + userSection +
                  QByteArray(static_cast<qsizetype>(kIniFileLimit) + 1, ';');
        readable = writable = false;
        break;
    case PreferencesKind::Binary:
        content = BinaryLanguageFile() + "\n[LANGUAGE]\nuse=FR.txt" + userSection;
        break;
    case PreferencesKind::Folder:
        QVERIFY(QDir().mkpath(path + QStringLiteral("/inside")));
        readable = writable = false;
        break;
    case PreferencesKind::Fifo:
        // Opening a pipe with no writer blocks: the reader must not even try.
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        readable = writable = false;
        break;
    case PreferencesKind::Unreadable:
        if (root)
            QSKIP("root reads a file whatever its permissions: hostile_file_as_user_tests runs "
                  "this case as an ordinary user");
        content = "[LANGUAGE]\nuse=FR.txt" + userSection;
        readable = writable = false;
        break;
    case PreferencesKind::ReadOnlyFolder:
        content = "[LANGUAGE]\nuse=FR.txt" + userSection;
        writable = root; // root writes into a read-only folder all the same
        break;
    }
    if (!content.isEmpty()) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(content), content.size());
    }
    if (kind == PreferencesKind::Unreadable)
        QVERIFY(QFile::setPermissions(path, QFile::WriteOwner));
    if (kind == PreferencesKind::ReadOnlyFolder)
        QVERIFY(QFile::setPermissions(m_config->path(), QFile::ReadOwner | QFile::ExeOwner));

    openWindow();
    // Start-up: the stored name, or the default when the file cannot be read; never an error.
    QCOMPARE(m_form->Fichier->title(), readable ? QStringLiteral("f0") : QStringLiteral("e0"));
    QCOMPARE(m_prompts->errorTexts(), QStringList());

    const bool closed = m_form->close();
    QCOMPARE(closed, writable);
    if (writable) {
        QCOMPARE(m_prompts->errorTexts(), QStringList());
        const QByteArray after = ReadAll(path);
        QCOMPARE(ReadIniValue(BytesView(after.constData(), after.size()), "Window", "width"),
                 std::optional<Bytes>("640"));
        QVERIFY(ReadIniValue(BytesView(after.constData(), after.size()), "LANGUAGE", "use"));
        return;
    }
    // The write failed: its error names the file, the window stays open, and what was there
    // is left exactly as it was.
    QCOMPARE(m_prompts->errors.size(), std::size_t{1});
    QVERIFY2(m_prompts->errors.front().text.contains(QStringLiteral("Orlenta.ini")),
             qPrintable(m_prompts->errors.front().text));
    QVERIFY(m_form->isVisible());
    if (!content.isEmpty()) {
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
        QCOMPARE(ReadAll(path), content);
    }
    QVERIFY(QFileInfo(path).exists());
}

void HostileFileTest::preferencesFolderNobodyCanWrite()
{
    // A configuration folder where even root cannot create a file: the kernel's own.
    qputenv("XDG_CONFIG_HOME", QByteArrayLiteral("/proc/self/fdinfo"));
    openWindow();
    QCOMPARE(m_form->Fichier->title(), QStringLiteral("e0"));
    QVERIFY(!m_form->close());
    QCOMPARE(m_prompts->errors.size(), std::size_t{1});
    QVERIFY(m_prompts->errors.front().text.contains(QStringLiteral("Orlenta.ini")));
    QVERIFY(m_form->isVisible());
    // The administrator can still use the window, and close it once the folder is writable.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config->path()));
    QVERIFY(m_form->close());
    QCOMPARE(m_prompts->errors.size(), std::size_t{1});
}

QTEST_MAIN(HostileFileTest)
#include "tst_hostile_files.moc"

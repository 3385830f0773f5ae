// The preferences file as the window uses it: read at start-up, written at every close, and a
// close abandoned when the write fails.
#include "app/about_box.h"
#include "app/tform1.h"
#include "common/ini_file.h"
#include "test_support.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// Runs the main window against a private configuration folder and checks what it leaves in its
// preferences file. Before each test, init() points XDG_CONFIG_HOME at a new temporary folder and
// puts an English and a French file in the scratch lang/; cleanup() undoes this. A typical test
// stores raw bytes, builds a TestWindow, closes it and compares the bytes left behind. The stored
// content must be in place before the window is built, because the window reads it during
// construction.
class PreferencesWindowTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void firstStartLoadsTheDefaultAndTheCloseCreatesTheFile();
    void storedNameIsLoadedAtStartWhateverItsLetterCase();
    void failedWriteKeepsTheWindowOpenUntilACloseSucceeds();
    void languageChosenFromTheMenuComesBackAtTheNextStart();
    void languageChosenOutsideTheLanguageFolderIsNotStored();
    void nameThatFailedToLoadAtStartIsKept();
    void nameThatCannotBeWrittenBackNeitherBlocksTheCloseNorIsWritten_data();
    void nameThatCannotBeWrittenBackNeitherBlocksTheCloseNorIsWritten();

private:
    QString preferencesPath() const { return m_config->filePath(QStringLiteral("Orlenta.ini")); }
    // A file that cannot be opened gives the same empty array as an empty file, so a match with
    // non-empty content also proves that the file exists.
    QByteArray preferences() const
    {
        QFile file(preferencesPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // A failed check returns from this helper only: the calling test is marked as failed but goes
    // on.
    void putPreferences(const QByteArray &content) const
    {
        QFile file(preferencesPath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(content), content.size());
    }

    // Owns the folder that holds the preferences file and deletes both on reset, so no content
    // passes from one test to the next.
    std::unique_ptr<QTemporaryDir> m_config;
    std::unique_ptr<ScratchFolder> m_folder; // the working folder, with lang/
    QByteArray m_previousConfigHome;
};

namespace {

const QByteArray kEnglish = NumberedLanguageText("en");
const QByteArray kFrench = NumberedLanguageText("fr");

} // namespace

void PreferencesWindowTest::init()
{
    m_config = std::make_unique<QTemporaryDir>();
    QVERIFY(m_config->isValid());
    m_previousConfigHome = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config->path()));
    m_folder = std::make_unique<ScratchFolder>();
    // The two extensions differ in letter case, and the tests expect each name to be stored with
    // exactly the spelling it has here.
    m_folder->write(QStringLiteral("lang/EN.TXT"), kEnglish);
    m_folder->write(QStringLiteral("lang/FR.txt"), kFrench);
}

void PreferencesWindowTest::cleanup()
{
    m_folder.reset();
    qputenv("XDG_CONFIG_HOME", m_previousConfigHome);
    m_config.reset();
}

void PreferencesWindowTest::firstStartLoadsTheDefaultAndTheCloseCreatesTheFile()
{
    TestWindow w;
    QCOMPARE(w.form->Memo1.text(), Bytes(kEnglish.constData()));
    // Has to come before the close, which creates the file.
    QVERIFY(!QFileInfo::exists(preferencesPath()));

    w.form->show();
    QVERIFY(w.form->close());
    QVERIFY(w.prompts.errors.empty());
    QCOMPARE(preferences(), QByteArray("[LANGUAGE]\nuse=EN.TXT\n"));
}

void PreferencesWindowTest::storedNameIsLoadedAtStartWhateverItsLetterCase()
{
    // The key under [Other] comes first, so a reader that ignored sections would load English. The
    // wanted section and key differ in case from the [LANGUAGE] and use that the window writes,
    // and blanks surround the equals sign.
    putPreferences("[Other]\nuse=EN.TXT\n[language]\nUse = FR.txt\n");
    TestWindow w;
    QVERIFY(w.prompts.errors.empty());
    QCOMPARE(w.form->Memo1.text(), Bytes(kFrench.constData()));
}

void PreferencesWindowTest::failedWriteKeepsTheWindowOpenUntilACloseSucceeds()
{
    QVERIFY(QDir().mkpath(preferencesPath())); // a folder where the file should be
    TestWindow w;
    w.form->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.form.get()));

    w.form->Quitter->trigger();
    QVERIFY(w.form->isVisible());
    // Counts the close alone: finding a folder at this path during the start raised no error.
    QCOMPARE(w.prompts.errors.size(), 1u);
    QCOMPARE(w.prompts.errors[0].caption, QStringLiteral("Gorvath Varnholt Client"));
    const QString text = w.prompts.errors[0].text;
    QVERIFY2(text.startsWith(QStringLiteral("Impossible d'\u00e9crire le fichier \"") +
                             preferencesPath() + QLatin1Char('"')),
             qPrintable(text));

    // Every later attempt writes again; once the file can be written, the window closes.
    QVERIFY(!w.form->close());
    QCOMPARE(w.prompts.errors.size(), 2u);
    QVERIFY(QDir(preferencesPath()).removeRecursively());
    w.form->Quitter->trigger();
    // Polls, so the check holds whether the action closes the window at once or through the event
    // loop.
    QTRY_VERIFY(!w.form->isVisible());
    QCOMPARE(w.prompts.errors.size(), 2u);
    QCOMPARE(ReadIniFileValue(preferencesPath(), "LANGUAGE", "use"), Bytes("EN.TXT"));
}

void PreferencesWindowTest::languageChosenFromTheMenuComesBackAtTheNextStart()
{
    const QByteArray others = "; kept as written\r\n[Other]\r\nkey = value\r\n\r\n"
                              "[LANGUAGE]\r\nuse=EN.TXT\r\nmore=1\r\n";
    putPreferences(others);
    {
        // The block destroys this window before the next one is built, so the second can learn of
        // the French choice only from the file.
        TestWindow w;
        w.prompts.nextFiles = {QDir::current().absoluteFilePath(QStringLiteral("lang/FR.txt"))};
        w.form->Language->trigger();
        QCOMPARE(w.form->Edit7.text(), Bytes("FR.txt"));
        QVERIFY(w.form->close());
        QVERIFY(w.prompts.errors.empty());
    }
    QByteArray expected = others;
    // Only the name may change. The comment, the CR LF line ends, the other section and the key
    // after use must survive byte for byte.
    expected.replace("use=EN.TXT", "use=FR.txt");
    QCOMPARE(preferences(), expected);

    TestWindow next;
    QVERIFY(next.prompts.errors.empty());
    QCOMPARE(next.form->Memo1.text(), Bytes(kFrench.constData()));
}

void PreferencesWindowTest::languageChosenOutsideTheLanguageFolderIsNotStored()
{
    // Start in French; choose a German file that lies outside lang/.
    putPreferences("[LANGUAGE]\nuse=FR.txt\n");
    QTemporaryDir elsewhere;
    const QString german = elsewhere.filePath(QStringLiteral("DE.txt"));
    {
        QFile file(german);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(NumberedLanguageText("de"));
    }
    {
        TestWindow w;
        w.prompts.nextFiles = {german};
        w.form->Language->trigger();
        // Shows that the German file was really loaded, so the unchanged preferences below cannot
        // be explained by a failed choice.
        QCOMPARE(w.form->Edit7.text(), Bytes("DE.txt"));
        QVERIFY(w.form->close());
    }
    QCOMPARE(preferences(), QByteArray("[LANGUAGE]\nuse=FR.txt\n"));
    TestWindow next;
    QVERIFY(next.prompts.errors.empty());
    QCOMPARE(next.form->Memo1.text(), Bytes(kFrench.constData()));
}

void PreferencesWindowTest::nameThatFailedToLoadAtStartIsKept()
{
    // Started from a folder whose lang/ lacks the stored language: the stored name stays, so
    // that a start from the usual folder finds it again.
    putPreferences("[LANGUAGE]\nuse=IT.txt\n");
    TestWindow w;
    QCOMPARE(w.prompts.errors.size(), 1u);
    QVERIFY(w.form->close());
    QCOMPARE(preferences(), QByteArray("[LANGUAGE]\nuse=IT.txt\n"));
}

void PreferencesWindowTest::nameThatCannotBeWrittenBackNeitherBlocksTheCloseNorIsWritten_data()
{
    QTest::addColumn<QByteArray>("content");
    // A CR LF file converted to CR LF once more.
    QTest::newRow("stray carriage return") << QByteArray("[LANGUAGE]\r\r\nuse=FR.txt\r\r\n");
    // A value read up to its 2047th character, which is a blank.
    QTest::newRow("cut that ends in a blank")
        << "; mine\n[LANGUAGE]\nuse=" + QByteArray(2046, 'a') + " and more\n[Other]\nk=v\n";
}

void PreferencesWindowTest::nameThatCannotBeWrittenBackNeitherBlocksTheCloseNorIsWritten()
{
    QFETCH(QByteArray, content);
    putPreferences(content);
    TestWindow w;
    QCOMPARE(w.prompts.errors.size(), 1u); // no such language file
    w.form->show();
    QVERIFY(w.form->close());
    QCOMPARE(w.prompts.errors.size(), 1u);
    // Neither a shortened name nor the default may replace what was stored.
    QCOMPARE(preferences(), content);
}

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    // Tests close their last visible window and go on. With the default setting, that would ask
    // the application to quit while later waits still need its event loop.
    QApplication::setQuitOnLastWindowClosed(false);
    PreferencesWindowTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_preferences.moc"

#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// The settings of the language file dialog, as the window description gives them.
struct OpenDialogSettings
{
    QString initialFolder;
    QString filterName;
    QStringList patterns;
    QString defaultSuffix;
};

// Every modal dialog of the program goes through this seam, so that tests answer it without
// blocking. The real implementation (WidgetPrompts) runs the dialogs; while one is open the
// event loop keeps delivering socket events and timer ticks.
class Prompts
{
public:
    virtual ~Prompts() = default;
    // The error box of the default error handler: stop icon, one OK button.
    virtual void showError(const QString &caption, const QString &text) = 0;
    // A plain message box with one OK button, centred on the screen.
    virtual void showMessage(const QString &caption, const QString &text) = 0;
    // Runs the file-open dialog, pre-filled with `currentFile`. No value: cancelled.
    virtual std::optional<QString> chooseFile(const OpenDialogSettings &settings,
                                              const QString &currentFile) = 0;
};

class WidgetPrompts : public Prompts
{
public:
    void showError(const QString &caption, const QString &text) override;
    void showMessage(const QString &caption, const QString &text) override;
    std::optional<QString> chooseFile(const OpenDialogSettings &settings,
                                      const QString &currentFile) override;
};

// The main window's dialogs, with at most one error box open at a time. The event loop runs on
// while a box is open, so the service can cause failures faster than anyone dismisses their
// boxes, and each box would open inside the one before, a level deeper on the stack. An error
// reported while an error box is open waits for that box to be dismissed and is shown then; of
// those that came meanwhile only the latest is kept, the one that tells how things stand now.
class OneErrorBoxAtATime final : public Prompts
{
public:
    // `prompts` runs the dialogs; it must outlive this.
    explicit OneErrorBoxAtATime(Prompts &prompts) : m_prompts(prompts) {}

    void showError(const QString &caption, const QString &text) override;
    void showMessage(const QString &caption, const QString &text) override;
    std::optional<QString> chooseFile(const OpenDialogSettings &settings,
                                      const QString &currentFile) override;

private:
    struct Box
    {
        QString caption;
        QString text;
    };

    Prompts &m_prompts;
    bool m_errorOpen = false;
    std::optional<Box> m_waitingError;
};

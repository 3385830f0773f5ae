/*
 * Runs the modal dialogs with Qt widgets and keeps error boxes from nesting. Error and message
 * boxes share one helper that builds, centres and runs them. OneErrorBoxAtATime passes calls on to
 * another Prompts; since a modal box runs its own event loop, its showError can be entered again
 * before the first call returns, and two members carry the state between those calls.
 */
#include "app/prompts.h"

#include <QFileDialog>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScopeGuard>
#include <QScreen>

#include <utility>

namespace {

void centreOnScreen(QWidget &box)
{
    // Sized first, because the centring below works from the box's current frame.
    box.adjustSize();
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        QRect frame = box.frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        box.move(frame.topLeft());
    }
}

void runBox(QMessageBox::Icon icon, const QString &caption, const QString &text)
{
    QMessageBox box(icon, caption, text, QMessageBox::Ok);
    // The default format would render text that looks like markup.
    box.setTextFormat(Qt::PlainText);
    centreOnScreen(box);
    box.exec();
}

} // namespace

void WidgetPrompts::showError(const QString &caption, const QString &text)
{
    runBox(QMessageBox::Critical, caption, text);
}

void WidgetPrompts::showMessage(const QString &caption, const QString &text)
{
    runBox(QMessageBox::NoIcon, caption, text);
}

std::optional<QString> WidgetPrompts::chooseFile(const OpenDialogSettings &settings,
                                                 const QString &currentFile)
{
    QFileDialog dialog(nullptr, QString(), settings.initialFolder);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // The filter is shown by its name alone; its patterns still choose the files listed.
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    // "Lang" with the pattern "*.txt" gives "Lang (*.txt)"; Qt reads the patterns from the
    // parentheses.
    dialog.setNameFilter(settings.filterName + QStringLiteral(" (") +
                         settings.patterns.join(QLatin1Char(' ')) + QLatin1Char(')'));
    dialog.setDefaultSuffix(settings.defaultSuffix);
    dialog.setOption(QFileDialog::DontResolveSymlinks);
    if (!currentFile.isEmpty())
        dialog.selectFile(currentFile);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().constFirst();
}

void OneErrorBoxAtATime::showError(const QString &caption, const QString &text)
{
    if (m_errorOpen) {
        // Replaces an error already waiting: if B and then C arrive while A is open, C follows A
        // and B is never shown.
        m_waitingError = Box{caption, text};
        return;
    }
    m_errorOpen = true;
    // Also runs when a box throws; a flag left set would make later errors wait for ever.
    const auto closed = qScopeGuard([this] {
        m_errorOpen = false;
        m_waitingError.reset();
    });
    // One box after the other, never one inside the other.
    for (std::optional<Box> next = Box{caption, text}; next;
         next = std::exchange(m_waitingError, std::nullopt))
        m_prompts.showError(next->caption, next->text);
}

void OneErrorBoxAtATime::showMessage(const QString &caption, const QString &text)
{
    m_prompts.showMessage(caption, text);
}

std::optional<QString> OneErrorBoxAtATime::chooseFile(const OpenDialogSettings &settings,
                                                      const QString &currentFile)
{
    return m_prompts.chooseFile(settings, currentFile);
}

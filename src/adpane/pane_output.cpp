#include "adpane/pane_output.h"

namespace {

bool isChatter(const QByteArray &line)
{
    return line.startsWith("Fontconfig ");
}

QByteArray shownForTerminal(const QByteArray &line)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    QByteArray shown;
    shown.reserve(line.size());
    for (const char c : line) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte <= 0x7e) {
            shown += c;
        } else {
            shown += "\\x";
            shown += kDigits[byte >> 4];
            shown += kDigits[byte & 0xf];
        }
    }
    return shown;
}

} // namespace

QByteArrayList PaneOutput::take(const QByteArray &received)
{
    QByteArrayList shown;
    for (const char c : received) {
        if (c == '\n') {
            if (!m_skipping)
                end(shown, false);
            m_skipping = false;
        } else if (!m_skipping) {
            m_line += c;
            if (m_line.size() == kMostLineBytes) {
                end(shown, true);
                m_skipping = true;
            }
        }
    }
    return shown;
}

QByteArrayList PaneOutput::finish()
{
    QByteArrayList shown;
    if (!m_line.isEmpty())
        end(shown, false);
    m_skipping = false;
    return shown;
}

void PaneOutput::end(QByteArrayList &shown, bool cut)
{
    if (!isChatter(m_line))
        shown.append(shownForTerminal(m_line) + (cut ? " [...]\n" : "\n"));
    m_line.clear();
}

// The connection controller: opening and closing the connection to the service, the login, the
// dispatch of what the service sends, and the two timers that pace the client's messages.
// Its state is the socket, the timers, the pending command (Edit4), the configuration message
// (Edit5) and the enabled flags of the controls.
#include "app/tform1.h"

#include "common/cp1252.h"
#include "common/text_helpers.h"
#include "common/timers.h"
#include "common/wipe.h"
#include "connection/failure_texts.h"
#include "connection/protocol.h"
#include "connection/resolver.h"
#include "i18n/captions.h"
#include "i18n/language_text.h"

#include <QLineEdit>
#include <QScopeGuard>
#include <QTimer>

void TForm1::Button1Click(QObject *)
{
    Edit4.setText({});
    Edit5.setText({});
    const Bytes server = HostNameToLookUp(Edit1->text());
    ClientSocket1.setAddress(server);
    ClientSocket1.setHost(server);
    ClientSocket1.setPort(ReadWholeNumberOrFail(toBytes(Edit2->text())));
    ClientSocket1.open();
}

void TForm1::ClientSocket1Connect(QObject *)
{
    armTimer(Timer1);
}

void TForm1::Timer1Timer(QObject *)
{
    // The password as the box holds it now, not as it was when the connection was asked for.
    // Its copies made here are wiped once the message is handed over, even when that fails.
    Bytes password = toBytes(Edit3->text());
    const auto passwordWiped = qScopeGuard([&password] { WipeBytes(password); });
    Bytes message = LoginMessage(password);
    const auto messageWiped = qScopeGuard([&message] { WipeBytes(message); });
    SendText(message);
    Timer1->stop();
}

void TForm1::ClientSocket1Read(QObject *)
{
    const std::vector<Bytes> table = LanguageTable(Memo1.text());
    const LanguageEncoding encoding = LanguageEncodingOf(Memo1.text());
    const Bytes text = ClientSocket1.receiveText();
    const Reactions reactions = RecogniseReply(text);
    if (reactions.loginRefused && !m_refusalShowing) {
        constexpr std::size_t refusalEntry = 4;
        const QString refusal = refusalEntry < table.size()
                                    ? CaptionText(table[refusalEntry], encoding)
                                    : toQString(connection_failure::kRefusalFallbackText);
        // The box's event loop goes on reading: without this, every refusal read while the box
        // is open would open one more box inside it.
        m_refusalShowing = true;
        const auto closed = qScopeGuard([this] { m_refusalShowing = false; });
        m_prompts.showMessage(QString::fromLatin1(kApplicationTitle), refusal);
        ClientSocket1.close();
    }
    if (reactions.loginAccepted)
        Edit4.setText(wire::kConfigCommand);
    if (reactions.configuration)
        Edit5.setText(text);
}

void TForm1::Edit4Change(QObject *)
{
    if (!Edit4.text().empty())
        armTimer(Timer2);
}

void TForm1::Timer2Timer(QObject *)
{
    SendText(Edit4.text());
    Timer2->stop();
}

void TForm1::ClientSocket1Disconnect(QObject *)
{
    ApplyEnabledSet(enabled_sets::kDisconnect);
}

void TForm1::Button5Click(QObject *)
{
    ApplyEnabledSet(enabled_sets::kFull);
    ClientSocket1.close();
}

void TForm1::SendText(const Bytes &text)
{
    ClientSocket1.sendText(text);
}

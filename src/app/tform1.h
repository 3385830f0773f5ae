#pragma once

#include "app/enabled_sets.h"
#include "app/error_guard.h"
#include "app/prompts.h"
#include "common/bytes.h"
#include "common/text_holder.h"
#include "connection/client_socket.h"

#include <QMainWindow>

#include <array>
#include <span>
#include <string_view>
#include <utility>

class AdvertBrowser;
class QAction;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QMenuBar;
class QPushButton;
class QStatusBar;
class QTabWidget;
class QTimer;

// The main window. Its members carry the names of the window description; every event
// handler is named after its control and event. The handlers of each area of the program
// stand in a file of their own beside this one:
//   tform1.cpp             building the window and wiring every handler to its control
//   form1_main.cpp         FormCreate, closing, the menus of the application shell
//   form1_preferences.cpp  the preferences file: the language name read and stored
//   form1_language.cpp     the language text and the captions, the Language command
//   form1_connection.cpp   the socket, the login and the two command timers
//   form1_rules.cpp        the rule editor
//   form1_advert.cpp       the advertisement pane
// What the handlers use that needs no window lives in the area folders (common/, i18n/,
// connection/, rules/, adpane/). The window keeps no model of its own: its state is the
// controls, the timers and the hidden text holders.
class TForm1 : public QMainWindow
{
public:
    // `prompts` runs every modal dialog; it must outlive the window.
    explicit TForm1(Prompts &prompts, QWidget *parent = nullptr);
    ~TForm1() override;

    // --- Login group ---
    QGroupBox *GroupBox1 = nullptr;
    QLabel *Label1 = nullptr;
    QLabel *Label2 = nullptr;
    QLabel *Label3 = nullptr;
    QLineEdit *Edit1 = nullptr;     // service address
    QLineEdit *Edit2 = nullptr;     // service port
    QLineEdit *Edit3 = nullptr;     // password, masked
    QPushButton *Button1 = nullptr; // connect
    QPushButton *Button5 = nullptr; // disconnect

    // --- Rule controls and command buttons ---
    QGroupBox *GroupBox4 = nullptr;
    QGroupBox *GroupBox3 = nullptr;
    QLabel *Label8 = nullptr;
    QLineEdit *Edit6 = nullptr;     // the free-text rule field
    QPushButton *Button2 = nullptr; // apply
    QPushButton *Button3 = nullptr; // start
    QPushButton *Button4 = nullptr; // stop
    QTabWidget *PageControl1 = nullptr;
    QWidget *TabSheet1 = nullptr;
    QWidget *TabSheet2 = nullptr;
    QWidget *TabSheet3 = nullptr;
    QWidget *TabSheet4 = nullptr;
    QWidget *TabSheet5 = nullptr;
    QLabel *Label6 = nullptr;
    QLabel *Label7 = nullptr;
    QLabel *Label9 = nullptr;
    QLabel *Label10 = nullptr;
    QLabel *Label11 = nullptr;
    // CheckBox2 to CheckBox58, by their number.
    QCheckBox *CheckBox(int number) const { return m_checkBoxes.at(number - kFirstCheckBox); }
    static constexpr int kFirstCheckBox = 2;
    static constexpr int kLastCheckBox = 58;

    // --- Advertisement group ---
    QGroupBox *GroupBox2 = nullptr;

    QStatusBar *StatusBar1 = nullptr;

    // --- Menus ---
    QMenuBar *MainMenu1 = nullptr;
    QMenu *Fichier = nullptr;
    QAction *Quitter = nullptr;
    QMenu *Option = nullptr;
    QAction *Language = nullptr;
    QMenu *Aide = nullptr;
    QAction *propos = nullptr;

    // --- Hidden text holders ---
    TextHolder Edit4{"Edit4"}; // the pending command
    TextHolder Edit5{"Edit5"}; // the configuration message
    TextHolder Edit7{"Edit7"}; // bare name of the last language file chosen from the menu
    TextHolder Memo1;          // the language text
    LineList Memo3{{"Memo3"}}; // path pieces of the language files chosen from the menu

    // --- Non-visual components ---
    QTimer *Timer1 = nullptr; // login delay
    QTimer *Timer2 = nullptr; // command delay
    QTimer *Timer4 = nullptr; // hourly advertisement reload
    // The language file dialog: its settings and the file name of the last successful choice.
    struct
    {
        OpenDialogSettings settings;
        QString FileName;
    } OpenDialog1;

    // --- Handlers: form1_main.cpp ---
    void FormCreate(QObject *Sender);
    void QuitterClick(QObject *Sender);
    void proposClick(QObject *Sender);

    // --- Handlers and operations: form1_preferences.cpp ---
    Bytes ReadLanguageName();
    void WriteLanguageName(const Bytes &value);
    void FormClose(QObject *Sender);

private:
    // The language name read at start-up: what closing stores when no language chosen from
    // the menu can be loaded back by its name.
    Bytes m_languageNameAtStart;

public:
    // --- Handlers and operations: form1_language.cpp ---
    void LoadLanguageFile(const QString &path);
    void Memo1Change(QObject *Sender);
    void LanguageClick(QObject *Sender);
    // Gives the control of that name its caption, as its kind shows one.
    void SetCaption(std::string_view control, const QString &text);

    // --- Handlers and operations: form1_connection.cpp ---
    ClientSocket ClientSocket1{this}; // the connection to the service
    void Button1Click(QObject *Sender);
    void ClientSocket1Connect(QObject *Sender);
    void Timer1Timer(QObject *Sender);
    void ClientSocket1Read(QObject *Sender);
    void Edit4Change(QObject *Sender);
    void Timer2Timer(QObject *Sender);
    void ClientSocket1Disconnect(QObject *Sender);
    void Button5Click(QObject *Sender);
    // Hands one message to the connection in one send. Nothing happens on a connection that
    // is not established or for an empty text; a failed send closes the connection and ends
    // the calling handler with its failure.
    void SendText(const Bytes &text);

    // --- Handlers: form1_rules.cpp ---
    void Edit5Change(QObject *Sender);
    void Button2Click(QObject *Sender);
    void Button3Click(QObject *Sender);
    void Button4Click(QObject *Sender);

    // --- Handlers and members: form1_advert.cpp ---
    AdvertBrowser *CppWebBrowser1 = nullptr; // inside GroupBox2
    void Timer4Timer(QObject *Sender);

    // Switches the enabled flags of a set (enabled_sets.h), step by step.
    void ApplyEnabledSet(std::span<const EnabledStep> set);

    Prompts &prompts() { return m_prompts; }

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void buildControls();
    void buildMenus();
    void setTabOrder();
    // Connects every event to its handler, in one table.
    void attachHandlers();
    // Runs `handler` under the default error handler whenever `sender` emits `signal`.
    template <typename Sender, typename Signal>
    void wire(Sender *sender, Signal signal, void (TForm1::*handler)(QObject *));
    // Runs one event handler under the default error handler.
    template <typename Handler> void guarded(Handler &&handler);

    OneErrorBoxAtATime m_prompts;
    // True while the login refusal's box is open: the connection ends once it is dismissed, so
    // a refusal read meanwhile has nothing more to say.
    bool m_refusalShowing = false;
    std::array<QCheckBox *, kLastCheckBox - kFirstCheckBox + 1> m_checkBoxes{};
};

template <typename Handler> void TForm1::guarded(Handler &&handler)
{
    RunGuarded(m_prompts, std::forward<Handler>(handler));
}

template <typename Sender, typename Signal>
void TForm1::wire(Sender *sender, Signal signal, void (TForm1::*handler)(QObject *))
{
    connect(sender, signal, this,
            [this, sender, handler] { guarded([&] { (this->*handler)(sender); }); });
}

// The one main window, valid from the start of its construction to its end.
extern TForm1 *Form1;

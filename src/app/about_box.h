#pragma once

#include <QDialog>

class QFrame;
class QLabel;
class QPushButton;

// The About box: one window for the whole run, hidden and shown again, never modal.
class TAboutBox : public QDialog
{
public:
    explicit TAboutBox(QWidget *parent = nullptr);
    ~TAboutBox() override;

    QFrame *Panel1 = nullptr;
    QLabel *ProgramIcon = nullptr;
    QLabel *ProductName = nullptr;
    QLabel *Version = nullptr;
    QLabel *Comments = nullptr;
    QPushButton *OKButton = nullptr;

    void OKButtonClick(QObject *Sender);
    // Shows the box; centred on the screen the first time, where it was left every later time.
    void showWhereLeft();

private:
    bool m_placed = false;
};

// The one About box, valid from the start of its construction to its end.
extern TAboutBox *AboutBox;

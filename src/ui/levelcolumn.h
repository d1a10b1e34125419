#pragma once
// The column left of the grids: the spam level control and its help, why
// the mail last asked about is where it is, and the buttons that act on the
// ticked mails ("Add  to Good Mails", "Add to Bad Mails   ", "Delete
// selected").

#include <QObject>
#include <vector>

#include "classify/mailgrid.h"

class QAbstractButton;
class QLabel;
class QPushButton;
class QScrollBar;
class TForm1;
class Veltrix;

class LevelColumn : public QObject {
    Q_OBJECT
public:
    LevelColumn(TForm1& window, Veltrix& app);

    QLabel* LevelHelp() const { return levelHelp_; }  // the re-sort reports in it
    QPushButton* DeleteButton() const { return delete_; }
    // Add to Good, Add to Bad, Delete selected.
    std::vector<QAbstractButton*> Buttons() const;
    // The level's help in the language just applied.
    void ShowLevelHelp();
    // The reason and its evidence for mail, or nothing for a row without a mail.
    void ShowReason(const MailRow& mail);
    void MoveTickedRows(GridSide from);
    void DeleteTicked();  // "Delete selected", after the question

signals:
    void LevelChanged(int position);

private:
    std::vector<int> TickedBadMails() const;  // message numbers, in grid order

    TForm1& window_;
    Veltrix& app_;
    QScrollBar* level_ = nullptr;    // LevelScrollbar
    QLabel* levelHelp_ = nullptr;    // Levelhelp
    QLabel* reason_ = nullptr;       // LevelLabel
    QPushButton* toGood_ = nullptr;  // EncartaButton1
    QPushButton* toBad_ = nullptr;   // EncartaButton2
    QPushButton* delete_ = nullptr;  // DelSelButton
};

#pragma once
// A program folder with its data files, the state the mailbox works on, a view
// that records what it is told, and a clock the test sets.

#include "mailbox/bindcontext.h"
#include "mailbox/mailbox.h"
#include "tables/datafiles.h"

#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <memory>

// The fields the mailbox binds to, named as in the application state.
struct TestState {
    int SpamLevel = 2;
    bool SizeCheck = false;
    int SizeLevel = 20000;
    int LinkLimit = 3;
    int ColorLimit = 3;
    bool AliasCheck = false;
    int AutoInterval = 240000;
    int CleanedCount = 0;

    bool AutoOn = false;
    bool SaveDeleted = false;
    bool AutoBusy = false;
    bool MailboxIdle = true;
    bool Reconnecting = false;
    bool Connected = false;
    bool PopOpen = false;
    bool ViewPending = false;
    bool DeletedSome = false;

    SelectedAccount Account;
    MailSummary Mail;
    int MessageCount = 0;
    int ScanNumber = 1;
    int GoodRows = 1;
    int BadRows = 1;
    int Reason = 0;
    std::string PopCommand;
    std::string RetrFile;

    std::string ProgramFolder;
    std::string ConfFile;
    std::string LogFile;
    std::string BackupFolder;

    TMlb2 ConfTable;
    TMlb2 LogTable;
    TMlb2 FriendTable;
    TMlb2 GoodTable;
    TMlb2 BadTable;
    TMlb2 EnemyTable;
    TMlb2 NewEnemyTable;
    TMlb2 AliasTable;
};

class FixedClock : public Clock {
public:
    QDateTime now = QDateTime(QDate(2026, 12, 16), QTime(13, 41, 34));
    QDateTime Now() const override { return now; }
};

// Status texts are recorded as "T<n>" for language texts and the literal text
// otherwise, joined by "|": {118, "3", 119} -> "T118|3|T119".
class RecordingView : public MailboxView {
public:
    QStringList statuses;
    QStringList errors;
    ConnectFace face = ConnectFace::CleanMails;
    int accountEditorOpened = 0;
    int messagesShown = 0;
    std::function<void(const QString&)> onStatus;

    void ShowStatus(const StatusText& text) override;
    void ShowConnectFace(ConnectFace f) override { face = f; }
    void ShowError(const std::string& text) override { errors.append(QString::fromStdString(text)); }
    void OpenAccountEditor() override { ++accountEditorOpened; }
    void ShowRetrievedMessage(bool) override { ++messagesShown; }
};

class MailboxFixture {
public:
    // A program folder with data/ and backup/, default data files, an account
    // on 127.0.0.1:port.
    explicit MailboxFixture(quint16 port, const std::string& server = "127.0.0.1");

    bool isValid() const { return dir.isValid(); }
    Mailbox& mailbox() { return *box; }
    MailGrid& good() { return parts.GoodGrid; }
    MailGrid& bad() { return parts.BadGrid; }

    void addListEntry(TMlb2& table, const std::string& entry);

    // The filled rows of a grid, as "number:reason" in row order.
    QStringList rows(const MailGrid& grid) const;
    // "Event|Subject" of every log row after the first (the blank one of a new file).
    QStringList logRows();
    QByteArray readFile(const std::string& path) const;

    QTemporaryDir dir;
    TestState state;
    MailboxParts parts;
    FixedClock clock;
    RecordingView view;
    std::unique_ptr<MailboxContext> context;
    std::unique_ptr<Mailbox> box;
};

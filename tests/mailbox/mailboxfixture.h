#pragma once
// A program folder with its data files, the state the mailbox works on, a view
// that records what it is told, and a clock the test sets.

#include "app/veltrix.h"
#include "mailbox/mailbox.h"
#include "support/fakeclock.h"
#include "tables/datafiles.h"

#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <memory>

// Status texts are recorded as "T<n>" for language texts and the literal text
// otherwise, joined by "|": {118, "3", 119} -> "T118|3|T119".
class RecordingView : public MailboxView {
public:
    QStringList statuses;
    QStringList errors;
    QStringList failures;    // "T<advice>|detail"; the detail goes to errors too
    QStringList unattended;  // an autopilot cycle's errors: "T<advice>|detail", or the detail alone
    ConnectFace face = ConnectFace::CleanMails;
    int accountEditorOpened = 0;
    int messagesShown = 0;
    std::function<void(const QString&)> onStatus;

    void ShowStatus(const StatusText& text) override;
    static QString Recorded(const StatusText& text);  // "T118|3|T119"
    void ShowConnectFace(ConnectFace f) override { face = f; }
    void ShowError(const std::string& text) override { errors.append(QString::fromStdString(text)); }
    void ShowFailure(const StatusText& advice, const std::string& detail) override {
        failures.append(Recorded(advice) + '|' + QString::fromStdString(detail));
        ShowError(detail);
    }
    void ShowUnattendedError(const StatusText& advice, const std::string& detail) override {
        const QString text = QString::fromStdString(detail);
        unattended.append(advice.empty() ? text : Recorded(advice) + '|' + text);
    }
    void OpenAccountEditor() override { ++accountEditorOpened; }
    void ShowRetrievedMessage(bool) override { ++messagesShown; }
};

class MailboxFixture {
public:
    // A program folder with data/ and backup/, default data files, an account
    // on 127.0.0.1:port.
    explicit MailboxFixture(quint16 port, const std::string& server = "127.0.0.1");

    bool isValid() const { return dir.isValid(); }
    Mailbox& mailbox() { return app->Box(); }
    MailboxState& scan() { return app->Box().State(); }
    MailGrid& good() { return app->GoodGrid(); }
    MailGrid& bad() { return app->BadGrid(); }

    void addListEntry(TMlb2& table, const std::string& entry);

    // The filled rows of a grid, as "number:reason" in row order.
    QStringList rows(const MailGrid& grid) const;
    // "Event|Subject" of every log row after the first (the blank one of a new file).
    QStringList logRows();
    QByteArray readFile(const std::string& path) const;

    QTemporaryDir dir;
    FakeClock clock;
    RecordingView view;
    std::unique_ptr<Veltrix> app;  // started up in dir, as the program starts
    AppState& state;
};

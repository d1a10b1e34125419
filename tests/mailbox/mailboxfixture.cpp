/*
 * Builds a program instance over a temporary folder, driven by a fake clock and reporting to a
 * view that records each status, error and call as text. The constructor starts the program,
 * attaches the view and then sets the starting settings and the account. The other helpers turn
 * list tables, grids, the log table and files into strings that tests can compare.
 */
#include "mailboxfixture.h"

#include <QDir>

#include <QFile>

QString RecordingView::Recorded(const StatusText& text) {
    QStringList parts;
    for (const StatusPart& part : text)
        parts.append(part.Text != TextId::None ? QStringLiteral("T%1").arg(Row(part.Text))
                                               : QString::fromStdString(part.Literal));
    return parts.join(QLatin1Char('|'));
}

void RecordingView::ShowStatus(const StatusText& text) {
    const QString status = Recorded(text);
    // The status is recorded before the callback runs, so a test reacting in onStatus already
    // finds it in statuses.
    statuses.append(status);
    if (onStatus) onStatus(status);
}

// app is given the folder path and the clock's address, and state binds to app's state. This works
// only because dir, clock, view and app are declared before state.
MailboxFixture::MailboxFixture(quint16 port, const std::string& server)
    : app(std::make_unique<Veltrix>(dir.path().toStdString(), &clock)), state(app->State()) {
    // The program as start-up leaves it, then the settings these tests start
    // from: no size check, no backup copies.
    app->ShowOn(view);
    state.Config.Current().SizeCheck = false;
    state.Config.Current().SaveDeleted = false;
    // The account points at the given server and the test server's port.
    state.Account = {1, server, "me@example.org", "tester", "s3cret-Pass", port, {}};
}

void MailboxFixture::addListEntry(TMlb2& table, const std::string& entry) {
    // Appends a record, moves to it, and sets its value at index 1.
    table.AppendRecord();
    table.GoToLastRecord();
    table.SetValueAt(1, entry);
}

QStringList MailboxFixture::rows(const MailGrid& grid) const {
    QStringList out;
    // Starts at row 1, so row 0 is skipped; rows whose number cell is empty are left out.
    for (int r = 1; r < grid.RowCount(); ++r) {
        if (grid.Cell(ColNumber, r).empty()) continue;
        out.append(QString::fromStdString(grid.Cell(ColNumber, r) + ":" + grid.Cell(ColReason, r)));
    }
    return out;
}

QStringList MailboxFixture::logRows() {
    QStringList out;
    TMlb2& log = state.LogTable;
    // Starts at record 2, so the first record is left out; the last row read is RecordCount().
    for (int r = 2; r <= log.RecordCount(); ++r) {
        log.GoToRecord(r);
        out.append(QString::fromStdString(log.GetFieldValue("Event") + "|" + log.GetFieldValue("Subject")));
    }
    return out;
}

QByteArray MailboxFixture::readFile(const std::string& path) const {
    QFile f(QString::fromStdString(path));
    // A missing or unreadable file yields a marker instead of empty bytes.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

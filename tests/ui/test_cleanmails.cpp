// "Clean mails" against a private Dovecot: the grids fill, ticked bad mails
// are deleted on "Disconnect", and a double click on a sender shows the mail.

#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>

#include "accounts/accountstore.h"
#include "support/dovecotmailbox.h"
#include "support/testmail.h"
#include "ui/msgwindow.h"
#include "ui/safetextbrowser.h"
#include "uifixture.h"

namespace {

// Both sessions may be open at once, as on most servers.
DovecotOptions SessionsSideBySide() {
    DovecotOptions options;
    options.lockSession = false;
    return options;
}

// A MIME mail of the window tests' day, to their address.
QByteArray MimeMail(const QByteArray& from, const QByteArray& subject, const QByteArray& body,
                    const QByteArray& type = "text/plain") {
    return TestMail(from, subject)
        .To("me@example.com")
        .Date("Wed, 16 Dec 2026 10:00:00 +0100")
        .Trail("Message-ID: <" + subject.left(6) +
               "@example.org>\r\nMIME-Version: 1.0\r\nContent-Type: " + type + "; charset=utf-8\r\n")
        .Body(body + "\r\n");
}

void AddEntry(TMlb2& table, const std::string& path, const char* field, const std::string& entry) {
    table.AppendRecord();
    table.GoToRecord(table.RecordCount());
    table.SetFieldValue(field, entry);
    if (!table.SaveCsv(path)) qFatal("cannot write %s", path.c_str());
}

QStringList Numbers(const MailGrid& grid) {
    QStringList numbers;
    for (int r = 1; r < grid.RowCount(); ++r)
        numbers << QString::fromStdString(grid.Cell(ColNumber, r));
    return numbers;
}

// The window's one account: the test's Dovecot on this computer.
template <class Server>
bool SaveAccountOf(UiFixture& f, const Server& dovecot) {
    AccountStore store(f.State.UsersTable, f.State.UsersFile, f.State.Cipher, f.State.Account);
    return store.Save({"127.0.0.1", "me@example.com", dovecot.userName().toStdString(),
                       dovecot.password().toStdString(), std::to_string(dovecot.pop3Port())});
}

}  // namespace

class TestCleanMails : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QVERIFY2(mailbox_.Prepare(), qPrintable(mailbox_.Error()));
        qputenv("VELTRIX_CA_FILE", mailbox_.Certificates().caCertificate().toLocal8Bit());
    }

    void cleanUpDeleteAndRead() {
        // The retrieval session sits beside the header session on the same mailbox.
        const QList<QByteArray> mails = {
            MimeMail("Anna <anna@friends.org>", "Lunch on Friday", "See you at noon."),
            MimeMail("Deals <offers@spam.example>", "You have won", "Claim now."),
            MimeMail("Anna <anna@friends.org>", "Holiday photos",
                     "<html><body><p>Photos <b>attached</b></p><img "
                     "src=\"http://127.0.0.1:9/t.gif\"></body></html>",
                     "text/html"),
            MimeMail("Pills <pills@spam.example>", "Cheap pills", "Buy."),
        };
        const auto dovecot = mailbox_.Start(mails, SessionsSideBySide());
        QVERIFY2(dovecot, qPrintable(mailbox_.Error()));

        UiFixture f;
        AddEntry(f.State.FriendTable, f.State.FriendFile, "Friend", "anna@friends.org");
        AddEntry(f.State.NewEnemyTable, f.State.NewEnemyFile, "Enemy", "spam.example");
        QVERIFY(SaveAccountOf(f, *dovecot));
        TForm1& w = f.Show();
        QTest::mouseClick(Control<QToolButton>(w, "ImageButton12"), Qt::LeftButton);

        QTest::mouseClick(Control<QToolButton>(w, "ConnectButton"), Qt::LeftButton);
        QTRY_VERIFY(Control<QFrame>(w, "DisconnectPanel")->isVisible());
        QVERIFY2(f.Errors.isEmpty(), qPrintable(f.Errors.join("; ")));
        QCOMPARE(Numbers(w.App().GoodGrid()), QStringList({"1", "3"}));
        QCOMPARE(Numbers(w.App().BadGrid()), QStringList({"2", "4"}));
        QCOMPARE(w.App().BadGrid().Cell(ColReason, 1), std::string("5"));
        QCOMPARE(Control<QTableView>(w, "GoodGrid")->model()->index(0, ColSubject).data().toString(),
                 QString("Lunch on Friday"));

        // Reading a mail: the retrieval session fetches it, msg.eml is written and shown.
        DoubleClickCell(Control<QTableView>(w, "GoodGrid"), 2, ColFrom);
        TFormMsg* message = w.MessageWindow();
        QVERIFY2(f.Errors.isEmpty(), qPrintable(f.Errors.join("; ") + w.StatusText()));
        QTRY_VERIFY(QFile::exists(f.Home.filePath("msg.eml")));
        QTRY_VERIFY(message->html2->toPlainText().contains("Photos attached"));
        QVERIFY(message->isVisible());
        // The fetch is over: its status text is gone, and the header stands above the text.
        QVERIFY(w.StatusText() != w.LanguageText(TextId::FetchingForReading));
        QCOMPARE(message->MailHeader->text().split(u'\n'),
                 QStringList({"From: Anna <anna@friends.org>", "Subject: Holiday photos",
                              "Date: Wed, 16 Dec 2026 10:00:00 +0100"}));
        message->ImageButton2Click();
        QVERIFY(message->Memo->toPlainText().contains("Subject: Holiday photos"));
        QVERIFY(message->html2->RefusedRequests() >= 1);  // the remote picture, asked for and refused

        // Tick the second bad mail, delete it, disconnect: only it leaves the mailbox.
        ClickCell(Control<QTableView>(w, "BadGrid"), 2, ColCheck);
        QVERIFY(w.App().BadGrid().IsChecked(2));
        // The progress bar advances one step per row of BAD MAILS.
        QList<int> progress;
        connect(Control<QProgressBar>(w, "Progress"), &QProgressBar::valueChanged, this,
                [&progress](int value) { progress << value; });
        QTest::mouseClick(Control<QPushButton>(w, "DelSelButton"), Qt::LeftButton);
        QCOMPARE(f.Confirmations, QStringList{w.LanguageText(TextId::ConfirmDeleteTicked).arg(1)});
        progress.removeAll(0);  // the bar's reset at the start of the run
        QCOMPARE(progress, QList<int>({1, 2}));
        QVERIFY2(f.Errors.isEmpty(), qPrintable(f.Errors.join("; ")));
        QTest::mouseClick(Control<QToolButton>(w, "DisconnectButton"), Qt::LeftButton);
        QTRY_VERIFY(Control<QToolButton>(w, "ConnectButton")->isVisible());
        QTRY_COMPARE(dovecot->messages().size(), 3);
        const QList<QByteArray> left = dovecot->messages();
        QVERIFY(!left.join().contains("Cheap pills"));
        QVERIFY(left.join().contains("You have won"));
    }

    // "Delete selected" asks first; a No, or ticks that changed while the
    // question was open (the autopilot or a scan goes on meanwhile), delete nothing.
    void deleteSelectedAsksFirst_data() {
        QTest::addColumn<bool>("answer");
        QTest::addColumn<bool>("changedMeanwhile");
        QTest::newRow("no") << false << false;
        QTest::newRow("yes, but the ticks changed") << true << true;
    }
    void deleteSelectedAsksFirst() {
        QFETCH(bool, answer);
        QFETCH(bool, changedMeanwhile);
        const QList<QByteArray> mails = {
            MimeMail("Deals <offers@spam.example>", "You have won", "Claim now."),
            MimeMail("Pills <pills@spam.example>", "Cheap pills", "Buy.")};
        const auto dovecot = mailbox_.Start(mails, SessionsSideBySide());
        QVERIFY2(dovecot, qPrintable(mailbox_.Error()));
        UiFixture f;
        AddEntry(f.State.NewEnemyTable, f.State.NewEnemyFile, "Enemy", "spam.example");
        QVERIFY(SaveAccountOf(f, *dovecot));
        TForm1& w = f.Show();
        QTest::mouseClick(Control<QToolButton>(w, "ImageButton12"), Qt::LeftButton);
        QTest::mouseClick(Control<QToolButton>(w, "ConnectButton"), Qt::LeftButton);
        QTRY_VERIFY(Control<QFrame>(w, "DisconnectPanel")->isVisible());
        QCOMPARE(Numbers(w.App().BadGrid()), QStringList({"1", "2"}));

        ClickCell(Control<QTableView>(w, "BadGrid"), 1, ColCheck);
        w.ConfirmDisplay = [&](const QString& question) {
            f.Confirmations << question;
            if (changedMeanwhile) w.App().BadGrid().SetChecked(2, true);
            return answer;
        };
        QTest::mouseClick(Control<QPushButton>(w, "DelSelButton"), Qt::LeftButton);
        QCOMPARE(f.Confirmations, QStringList{w.LanguageText(TextId::ConfirmDeleteTicked).arg(1)});
        if (changedMeanwhile) QCOMPARE(w.StatusText(), w.LanguageText(TextId::TickedChangedMeanwhile));
        QCOMPARE(w.App().BadGrid().UsedRows(), 2);  // no row left the grid
        QTest::mouseClick(Control<QToolButton>(w, "DisconnectButton"), Qt::LeftButton);
        QTRY_VERIFY(Control<QToolButton>(w, "ConnectButton")->isVisible());
        QCOMPARE(dovecot->messages().size(), 2);
    }

    void placeholderAccountOpensTheEditor() {
        UiFixture f;
        TForm1& w = f.Show();
        QTest::mouseClick(Control<QToolButton>(w, "ImageButton12"), Qt::LeftButton);
        QTest::mouseClick(Control<QToolButton>(w, "ConnectButton"), Qt::LeftButton);
        QVERIFY(Control<QFrame>(w, "UserPanel")->isVisible());
        QVERIFY(!f.Scan().Connected);
    }

private:
    DovecotMailbox mailbox_;
};

QTEST_MAIN(TestCleanMails)
#include "test_cleanmails.moc"

#pragma once
// A program folder of its own for each test, started up as the program does,
// with the main window shown offscreen and message boxes answered by the test.

#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "app/veltrix.h"
#include "support/control.h"
#include "support/testfiles.h"
#include "tables/tmlb2.h"
#include "ui/accountarea.h"
#include "ui/autopilotswitch.h"
#include "ui/gridarea.h"
#include "ui/gridpane.h"
#include "ui/helpdesk.h"
#include "ui/listpanels.h"
#include "ui/logcommands.h"
#include "ui/toolbar.h"
#include "ui/mainwindow.h"

struct UiFixture {
    QTemporaryDir Home;
    std::unique_ptr<Veltrix> App;  // started up as the desktop program starts it
    AppState& State;
    std::unique_ptr<TForm1> Window;
    QStringList Errors;
    QStringList Confirmations;   // the questions before destructive actions, as asked
    bool ConfirmAnswer = true;   // how the test answers them

    // prepare runs on the fresh folder before start-up (to place files there).
    explicit UiFixture(const std::function<void(const QString& data)>& prepare = {})
        : App(StartUp(Home, prepare)), State(App->State()) {}
    // One data file placed before start-up.
    UiFixture(const char* file, const QByteArray& contents)
        : UiFixture([&](const QString& data) { QVERIFY(WriteFile(data + "/" + file, contents)); }) {}

    static std::unique_ptr<Veltrix> StartUp(const QTemporaryDir& home,
                                            const std::function<void(const QString& data)>& prepare) {
        QDir().mkpath(home.filePath("data"));
        if (prepare) prepare(home.filePath("data"));
        return std::make_unique<Veltrix>(home.path().toStdString());
    }

    // The mailbox's scan and session flags.
    MailboxState& Scan() { return App->Box().State(); }

    TForm1& Show() {
        Window = std::make_unique<TForm1>(*App);
        Window->ErrorDisplay = [this](const QString& text) { Errors << text; };
        Window->ConfirmDisplay = [this](const QString& question) {
            Confirmations << question;
            return ConfirmAnswer;
        };
        Window->show();
        if (!QTest::qWaitForWindowExposed(Window.get())) qWarning("main window not exposed");
        return *Window;
    }

    QString DataFile(const QString& name) const { return Home.filePath("data/" + name); }

    // Field value of record `record` of a data file as it is on disk now.
    std::string OnDisk(const QString& name, const char* field, int record = 1) const {
        TMlb2 table;
        table.Separator = ',';
        if (!table.LoadCsv(DataFile(name).toStdString()) || !table.GoToRecord(record)) return "<missing>";
        return table.GetFieldValue(field);
    }
    int RecordsOnDisk(const QString& name) const {
        TMlb2 table;
        table.Separator = ',';
        table.LoadCsv(DataFile(name).toStdString());
        return table.RecordCount();
    }
};

// A language file whose row n reads "<prefix> n".
inline QByteArray LanguageFile(const QByteArray& prefix, int rows = 221) {
    QByteArray csv = "\"Text\"\r\n";
    for (int n = 1; n <= rows; ++n)
        csv += "\"" + prefix + " " + QByteArray::number(n) + "\"\r\n";
    return csv;
}

// Clicks the cell of grid row `row` (counted as the core grid does, from 1)
// and column `col` of a mail grid view.
inline QPoint CellCentre(QTableView* view, int row, int col) {
    auto* proxy = static_cast<QSortFilterProxyModel*>(view->model());
    const QModelIndex source = proxy->sourceModel()->index(row - 1, col);
    return view->visualRect(proxy->mapFromSource(source)).center();
}

inline void ClickCell(QTableView* view, int row, int col) {
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, CellCentre(view, row, col));
}

// A user's double click: the first click arrives as a click, the second as a double click.
inline void DoubleClickCell(QTableView* view, int row, int col) {
    const QPoint centre = CellCentre(view, row, col);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, centre);
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, centre);
}

// Opens a floating panel as a user does (the word picker on the good grid's
// first row, which must hold a mail).
inline void OpenPanel(TForm1& w, const QString& panel) {
    if (panel == "FilePanel") QTest::mouseClick(Control<QPushButton>(w, "File"), Qt::LeftButton);
    if (panel == "EditPanel") QTest::mouseClick(Control<QPushButton>(w, "Edit"), Qt::LeftButton);
    if (panel == "SettingsPanel") QTest::mouseClick(Control<QPushButton>(w, "Settings1"), Qt::LeftButton);
    if (panel == "UserShowPanel") QTest::mouseClick(Control<QPushButton>(w, "CurAccount"), Qt::LeftButton);
    if (panel == "UserPanel") QTest::mouseClick(Control<QPushButton>(w, "EditButton"), Qt::LeftButton);
    if (panel == "FriendPanel") w.Lists().Show(ListKind::Friends);
    if (panel == "AliasPanel") w.Lists().Show(ListKind::Aliases);
    if (panel == "GoodPanel") w.Lists().Show(ListKind::GoodWords);
    if (panel == "FriendPanel1") w.Lists().OpenImport();
    if (panel == "AdvPanel4") DoubleClickCell(Control<QTableView>(w, "GoodGrid"), 1, ColSubject);
}

inline void AddMail(MailGrid& grid, int number, int reason, const char* from, const char* subject,
                    int size = 2048) {
    MailSummary mail;
    mail.MailNumber = number;
    mail.MailSize = size;
    mail.MailFrom = from;
    mail.MailSubject = subject;
    mail.MailTo = "me@example.com";
    mail.MailDate = "2026-12-16";
    WriteMailRow(grid, GridSide::Good, mail, reason, std::nullopt);
}

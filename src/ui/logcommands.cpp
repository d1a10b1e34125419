/*
 * Connects the Log button, "Clear Log" and the log window's double click to the application core.
 * Show reads the log through the core and fills the log window. Clear asks first, then clears, and
 * shows the log again. OpenLine asks the core for the backup copy named by a log line, shows it in
 * the shared message window, and keeps it as the last mail read.
 */
#include "ui/logcommands.h"

#include "app/veltrix.h"
#include "autopilot/logbook.h"
#include "mailbox/backupcopy.h"
#include "ui/displaytext.h"
#include "ui/logwindow.h"
#include "ui/mainwindow.h"
#include "ui/msgwindow.h"

LogCommands::LogCommands(TForm1& window, Veltrix& app)
    : QObject(&window), window_(window), app_(app), logWindow_(std::make_unique<TFormLog>()) {
    connect(logWindow_.get(), &TFormLog::LineOpened, this, &LogCommands::OpenLine);
}

// Defined here, where TFormLog is a complete type, so the unique_ptr can delete it.
LogCommands::~LogCommands() = default;

void LogCommands::Show() {
    const LogListing listing = app_.ListLog();
    logWindow_->ShowLines(listing.Lines);
    // The lines that were read are shown even when reading stopped with an error.
    if (!listing.Error.empty()) window_.ShowError(QString::fromStdString(listing.Error));
}

void LogCommands::Clear() {
    window_.HidePanels();
    if (!window_.ConfirmDisplay(window_.LanguageText(TextId::ConfirmClearLog))) return;
    // Shows the log once before clearing and once after, so the window ends up with what the file
    // holds after the clear, whether or not the clear succeeded.
    Show();
    if (!app_.ClearLog())
        window_.ShowError(
            window_.LanguageText(TextId::LogNotCleared).arg(QString::fromStdString(app_.State().LogFile)));
    Show();
}

void LogCommands::OpenLine(const std::string& line) {
    const std::optional<BackupCopy> copy = app_.OpenBackupCopy(line);
    // When the core finds no backup copy for the line, nothing is shown.
    if (!copy) return;
    TFormMsg* message = window_.MessageWindow();
    message->PlaceBeside(window_.frameGeometry());
    // The message window is shown before the error check, so it is open even when the copy could
    // not be read.
    message->show();
    message->raise();
    // The words in the language; the reason as the core gives it, for whoever looks into it.
    if (!copy->Ok)
        return window_.ShowError(window_.LanguageText(TextId::BackupCopyNotOpened) + QStringLiteral("\n\n") +
                                 DisplayText(copy->Error));
    const QByteArray raw = QByteArray::fromStdString(copy->Bytes);
    message->SetMessageText(raw);
    // If keeping the mail fails, the message is still shown after the error.
    if (const std::string error = app_.KeepAsLastRead(copy->Bytes); !error.empty())
        window_.ShowError(window_.LanguageText(TextId::MailNotKept) + QStringLiteral("\n\n") +
                          DisplayText(error));
    message->ShowMessage(raw);
}

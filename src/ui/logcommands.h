#pragma once
// The activity log in the window: the Log button's log window, "Clear Log" of
// the File menu, and the backup copy of a mail opened from a line of the log.

#include <QObject>
#include <memory>
#include <string>

class TForm1;
class TFormLog;
class Veltrix;

class LogCommands : public QObject {
    Q_OBJECT
public:
    LogCommands(TForm1& window, Veltrix& app);
    ~LogCommands() override;

    TFormLog* Window() const { return logWindow_.get(); }
    void Show();   // the log as its file holds it now
    void Clear();  // after the question
    // A double click on a line: the backup copy of its mail in the message window.
    void OpenLine(const std::string& line);

private:
    TForm1& window_;
    Veltrix& app_;
    std::unique_ptr<TFormLog> logWindow_;
};

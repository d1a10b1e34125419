#pragma once
// The desktop program's application object. An exception that leaves an event
// handler (a click, a timer tick, a socket event) would otherwise end the
// program; here it reaches the error display of the main window and the
// program goes on with the next event.

#include <QApplication>
#include <functional>

class DesktopApplication : public QApplication {
public:
    DesktopApplication(int& argc, char** argv);

    // The application object of this process when it is a DesktopApplication.
    static DesktopApplication* Instance();

    // Shows what went wrong (the exception's words, printable; empty for an
    // exception without words); the main window sets it while it lives.
    std::function<void(const QString&)> HandlerFailed;

    bool notify(QObject* receiver, QEvent* event) override;

private:
    void Report(const QString& what);
    bool reporting_ = false;
};

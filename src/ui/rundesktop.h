#pragma once
// The desktop program: start-up in the program folder home, then the main window.

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <string>

struct AppState;

// An optional step between start-up and the window, run once the application
// object exists (the demo selects its own account and starts its mail server
// here). Prepare returns what must live as long as the window; it throws
// std::exception to end the start. Notice stays in the status bar for the run.
struct DesktopSetup {
    std::function<std::unique_ptr<QObject>(AppState&)> Prepare;
    QString Notice;
    // When set, names the program folder in place of `home`, once the
    // application exists (a failure is shown like a failed start-up).
    std::function<std::string()> ChooseHome;
};

int RunDesktop(int argc, char** argv, const std::string& home, const DesktopSetup& setup = {});

#include "ui/rundesktop.h"

#include <QLabel>
#include <QMessageBox>
#include <QStatusBar>

#include "app/veltrix.h"
#include "ui/desktopapplication.h"
#include "ui/icons.h"
#include "ui/mainwindow.h"

namespace {

// A permanent widget: the status texts of the mailbox operations never replace it.
void ShowNotice(TForm1& window, const QString& notice) {
    if (notice.isEmpty()) return;
    auto* statusBar = window.findChild<QStatusBar*>("StatusBar1");
    if (!statusBar) return;
    auto* label = new QLabel(notice);
    label->setContentsMargins(0, 0, 8, 0);  // clear of the window's right edge
    statusBar->addPermanentWidget(label);
}

}  // namespace

int RunDesktop(int argc, char** argv, const std::string& home, const DesktopSetup& setup) {
    DesktopApplication app(argc, argv);
    QApplication::setApplicationName("Veltrix");
    QApplication::setWindowIcon(Icon("veltrix", QSize(64, 64)));
    std::unique_ptr<Veltrix> veltrix;
    std::unique_ptr<QObject> prepared;
    try {
        veltrix = std::make_unique<Veltrix>(setup.ChooseHome ? setup.ChooseHome() : home);
        if (setup.Prepare) prepared = setup.Prepare(veltrix->State());
    } catch (const std::exception& error) {
        // Start-up cannot go on: say why and end.
        QMessageBox::critical(nullptr, "Veltrix", QString::fromStdString(error.what()));
        return 1;
    }
    TForm1 window(*veltrix);
    // Closing a help or message window while the autopilot keeps the main window
    // hidden must not end the program; closing the main window (or Shutdown) does.
    QApplication::setQuitOnLastWindowClosed(false);
    QObject::connect(&window, &TForm1::Closed, &app, &QCoreApplication::quit);
    ShowNotice(window, setup.Notice);
    window.show();
    // Things the user should know, such as a users.csv that others can read.
    for (const std::string& warning : veltrix->Report().Warnings)
        window.ShowStatus(QString::fromStdString(warning));
    return app.exec();
}

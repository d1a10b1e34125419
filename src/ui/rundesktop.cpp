#include "ui/rundesktop.h"

#include <QApplication>
#include <QMessageBox>

#include "app/appstate.h"
#include "app/startup.h"
#include "ui/icons.h"
#include "ui/mainwindow.h"

int RunDesktop(int argc, char** argv, const std::string& home)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName("Veltrix");
    QApplication::setWindowIcon(Icon("veltrix", QSize(64, 64)));
    AppState state;
    try {
        Startup(state, home);
    } catch (const std::exception& error) {
        // Start-up cannot go on: say why and end.
        QMessageBox::critical(nullptr, "Veltrix", QString::fromStdString(error.what()));
        return 1;
    }
    TForm1 window(state);
    window.show();
    return app.exec();
}

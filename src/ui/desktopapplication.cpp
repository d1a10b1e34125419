#include "ui/desktopapplication.h"

#include <exception>

DesktopApplication::DesktopApplication(int& argc, char** argv) : QApplication(argc, argv) {}

DesktopApplication* DesktopApplication::Instance() {
    return dynamic_cast<DesktopApplication*>(QCoreApplication::instance());
}

bool DesktopApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& error) {
        Report(QString::fromLocal8Bit(error.what()));
    } catch (...) {
        Report(QString());
    }
    return false;
}

void DesktopApplication::Report(const QString& what) {
    QString text = what;
    for (QChar& c : text)
        if (!c.isPrint()) c = u'?';
    qWarning("A handler stopped with an exception: %s",
             qPrintable(text.isEmpty() ? QStringLiteral("?") : text));
    // The error display runs its own event loop: a second failure while it is
    // open goes to the warning output only.
    if (reporting_ || !HandlerFailed) return;
    reporting_ = true;
    HandlerFailed(text);
    reporting_ = false;
}

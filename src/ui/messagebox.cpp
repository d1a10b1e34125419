/*
 * Runs one application-modal message box with no parent widget. When `over` is visible, the box is
 * kept above `over`'s window and centred on it. ShowMessageBox offers only Ok, and AskYesNo is
 * true only when Yes is pressed.
 */
#include "ui/messagebox.h"

#include <QWindow>

namespace {

QMessageBox::StandardButton Run(QWidget* over, QMessageBox::Icon icon, const QString& title,
                                const QString& text, QMessageBox::StandardButtons buttons) {
    QMessageBox box(icon, title, text, buttons);
    box.setWindowModality(Qt::ApplicationModal);
    // With `over` null or hidden, the box goes wherever the platform places it.
    if (over && over->isVisible()) {
        box.winId();  // the native window exists, so it can be kept above `over`
        if (QWindow* window = box.windowHandle()) window->setTransientParent(over->window()->windowHandle());
        // Sized before moving, so rect() holds the final size that the centring subtracts.
        box.adjustSize();
        box.move(over->window()->geometry().center() - box.rect().center());
    }
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

}  // namespace

void ShowMessageBox(QWidget* over, QMessageBox::Icon icon, const QString& title, const QString& text) {
    Run(over, icon, title, text, QMessageBox::Ok);
}

bool AskYesNo(QWidget* over, const QString& title, const QString& text) {
    return Run(over, QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No) ==
           QMessageBox::Yes;
}

/*
 * Owns the tray context menu from construction and creates the system tray icon lazily on the
 * first Add, reusing it afterwards. Menu actions and icon activation become signals for the
 * window. Where the desktop has no tray no icon is made, Shown stays false and ShowMessage does
 * nothing.
 */
#include "ui/trayicon.h"

#include <QMenu>
#include <QSystemTrayIcon>

#include "ui/icons.h"
#include "ui/textsource.h"

TrayIcon::TrayIcon(QWidget* owner) : QObject(owner) {
    PopupMenu1 = new QMenu(owner);
    PopupMenu1->setObjectName("PopupMenu1");
    // The row map gives them the language's captions with the window's.
    Properties1 = PopupMenu1->addAction(DesignCaption("TForm1", "Properties1"));
    Properties1->setObjectName("Properties1");
    Shutdown1 = PopupMenu1->addAction(DesignCaption("TForm1", "Shutdown1"));
    Shutdown1->setObjectName("Shutdown1");
    connect(Properties1, &QAction::triggered, this, &TrayIcon::ShowHideRequested);
    connect(Shutdown1, &QAction::triggered, this, &TrayIcon::ShutdownRequested);
}

bool TrayIcon::Available() {
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void TrayIcon::Add() {
    if (!Available()) return;
    if (!icon_) {
        // Made once: Remove only hides it, so a later Add shows the same icon with its menu and
        // connections.
        icon_ = new QSystemTrayIcon(Icon("autopilot", QSize(32, 32)), this);
        icon_->setToolTip("Veltrix");
        icon_->setContextMenu(PopupMenu1);
        connect(icon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
            // Only a single click or a double click asks for the window; other activations, such
            // as a context click, do not.
            if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
                emit ShowRequested();
        });
        connect(icon_, &QSystemTrayIcon::messageClicked, this, &TrayIcon::MessageClicked);
    }
    icon_->show();
}

void TrayIcon::Remove() {
    if (icon_) icon_->hide();
}

bool TrayIcon::Shown() const {
    return icon_ && icon_->isVisible();
}

void TrayIcon::ShowMessage(const QString& title, const QString& text) {
    // Shown with the warning icon, and only while the tray icon is visible.
    if (Shown()) icon_->showMessage(title, text, QSystemTrayIcon::Warning);
}

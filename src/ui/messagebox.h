#pragma once
// Message boxes in the desktop's own colours. The main window's style sheet
// paints its labels white on blue; a box that is a child of the window would
// inherit that and show white text on the platform's light background. So the
// box has no parent widget: it is modal to the application and stays above
// the window it speaks for.

#include <QMessageBox>

void ShowMessageBox(QWidget* over, QMessageBox::Icon icon, const QString& title, const QString& text);
bool AskYesNo(QWidget* over, const QString& title, const QString& text);

#pragma once
// A control of a window by its object name, the name the language files use,
// as a user would find it; the test stops with the name when the window has no
// such control.

#include <QObject>
#include <QString>
#include <QtGlobal>

template <class T = QWidget>
T* Control(const QObject& window, const char* name) {
    T* control = window.findChild<T*>(QString::fromLatin1(name));
    if (!control) qFatal("no control %s", name);
    return control;
}

#pragma once
// What makes the windows usable without a mouse: Alt+letter mnemonics that
// stay distinct within what is on screen together, a Tab order that walks a
// panel's fields, then its buttons, then its close button, and the focus
// moving into a panel when it opens.

#include <QSet>
#include <QString>
#include <vector>

class QAbstractButton;
class QWidget;

// The caption with an Alt+letter mark (&). A caption that carries its own mark
// keeps it; otherwise the first free letter that starts a word is taken, then
// any free letter. Captions in a script without letters to type (Japanese)
// get the first free letter of `fallback` (the English caption) appended as
// " (&F)". Letters used are added to `taken`, lower case. A literal & of the
// caption is kept as such.
QString WithMnemonic(const QString& caption, const QString& fallback, QSet<QChar>& taken);

// The caption as the language gave it: mnemonic marks and an appended " (&F)"
// removed, && as &.
QString WithoutMnemonic(const QString& marked);

// Gives each button a mnemonic distinct from those in `taken` and from each
// other; `fallback` returns the English caption of a button (may be empty).
// Where no such letter is left, a button takes one of `taken` that is not in
// `reserved`.
void GiveMnemonics(const std::vector<QAbstractButton*>& buttons, QSet<QChar>& taken,
                   QString (*fallback)(const QAbstractButton*), const QSet<QChar>& reserved = {});

// Tab walks the panel's controls in the order they were made, its close
// button last; opening the panel puts the focus on its first control.
void OrderPanelTabs(QWidget* panel);

#pragma once
// The language flags at the foot of the left column (SvButton, AmButton,
// FrButton, ItButton): a click selects that language and stores it at once; a
// flag whose language file is missing is off and says so in its hint.

#include <QObject>

class QToolButton;
class QWidget;
class Veltrix;

class LanguageFlags : public QObject {
    Q_OBJECT
public:
    // The flags are the window's own controls, placed on it.
    LanguageFlags(QWidget* window, Veltrix& app);

    // Each flag is on when its language is installed.
    void ShowInstalled();

    // The user's handlers (named as the controls they belong to).
    void SvButtonClick();
    void AmButtonClick();
    void FrButtonClick();
    void ItButtonClick();

signals:
    // The language was applied; stored tells whether conf.csv took it.
    void Selected(bool stored);
    // The language's file is missing: nothing changed.
    void NotInstalled();

private:
    void Select(const char* code);

    Veltrix& app_;
    QToolButton* SvButton = nullptr;
    QToolButton* AmButton = nullptr;
    QToolButton* FrButton = nullptr;
    QToolButton* ItButton = nullptr;
};

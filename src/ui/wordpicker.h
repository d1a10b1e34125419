#pragma once
// The word picker (AdvPanel4): the words of a mail's subject, or its
// recipients, one per line and editable, to add to the good or bad words or to
// the aliases.

#include <QFrame>

#include <string>

#include "classify/learning.h"
#include "classify/mailgrid.h"
#include "i18n/textids.h"

class QAbstractButton;
class QLabel;
class QListWidget;
class QToolButton;
class Veltrix;

class WordPicker : public QFrame {
    Q_OBJECT
public:
    WordPicker(QWidget* window, Veltrix& app);

    // The button Enter presses while the picker is on top.
    QAbstractButton* MainButton() const;
    // Shows the lines of cellText, the cell of column col in one grid.
    void Open(GridSide side, int col, const std::string& cellText);
    // Hidden, with no lines left.
    void Reset();

    // The user's handlers (named as the controls they belong to).
    void AddGoodButtonClick();
    void AddBadButtonClick();
    void ImageButton5Click();

signals:
    // A list could not be saved.
    void Failed(const std::string& error);

private:
    void AddPickedLine(PickButton button);
    QString SelectedLine() const;
    QString Text(TextId id) const;
    QString Text(int row) const;

    Veltrix& app_;
    int column_ = 0;  // the grid column the picker was opened on
    QLabel* MoveLabel = nullptr;
    QToolButton* ImageButton5 = nullptr;
    QToolButton* AddGoodButton = nullptr;
    QLabel* Label2 = nullptr;  // " Good"
    QListWidget* PickListBox = nullptr;
    QToolButton* AddBadButton = nullptr;
    QLabel* Label4 = nullptr;  // "Bad"
    QLabel* Label5 = nullptr;  // "Click word or line to edit"
};

#pragma once
// The mail grids' area right of the level column: GOOD MAILS over BAD MAILS,
// and what a click, a double click and the header tick box mean there - the
// reason of a mail, ticking, the word picker on a subject or recipient, and
// the message of a sender.

#include <QObject>
#include <QRect>
#include <functional>
#include <memory>

#include "classify/mailgrid.h"
#include "ui/textsource.h"

class GridPane;
class QFrame;
class TForm1;
class Veltrix;
class WordPicker;

class GridArea : public QObject {
    Q_OBJECT
public:
    // The grids at the design size: each 240 pixels high, BAD MAILS' title 262 below GOOD MAILS'.
    static constexpr int GridHeight = 240;
    static constexpr int BadGridTop = 262;

    GridArea(TForm1& window, Veltrix& app);
    ~GridArea() override;

    GridPane& GoodPane() { return *good_; }
    GridPane& BadPane() { return *bad_; }
    // The word picker this area opens; it is one of the window's panels.
    void UsePicker(WordPicker* picker) { picker_ = picker; }

    // What the area asks of the rest of the window: the reason of a mail shown
    // (number column), the mouse over a grid (x in the grid) and the mouse
    // over the area below the menus' reach.
    std::function<void(const MailRow&)> ShowReason;
    std::function<void(GridSide, int)> PointerOverGrid;
    std::function<void()> PointerBelowMenus;

    void Click(GridPane& pane, int row, int col);
    void DoubleClick(GridPane& pane, int row, int col);
    void OpenWordPicker(GridPane& pane, int row, int col);
    void ClearSelections();  // neither grid shows a selected cell
    void ResetSelections();  // the word picker closed and emptied, and no cell selected

    // The area's place with the window extraWidth wider and extraHeight higher
    // than the design size; the grids share the height.
    void Place(int extraWidth, int extraHeight);
    // The captions and titles in the language just applied.
    void ShowTexts(const TextSource& text, bool rightToLeft);
    void FitColumns();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    GridPane& Other(const GridPane& pane);
    void OpenMessage(GridPane& pane, int row);

    TForm1& window_;
    Veltrix& app_;
    QFrame* panel_ = nullptr;  // MainPanel
    QRect design_;
    std::unique_ptr<GridPane> good_;
    std::unique_ptr<GridPane> bad_;
    WordPicker* picker_ = nullptr;
};

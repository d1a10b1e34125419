#pragma once
// One mail grid of the main window, GOOD MAILS or BAD MAILS: its title, the
// sortable table view over the core's grid, the header tick box and the
// captions over the columns. The pane sorts, places its captions and selects
// its cells itself; clicks, keys and mouse moves leave it as signals, since
// what they mean involves the rest of the window.

#include <QObject>

#include "classify/mailgrid.h"
#include "ui/textsource.h"

class MailGridModel;
class QCheckBox;
class QLabel;
class QSortFilterProxyModel;
class QTableView;
class QWidget;

class GridPane : public QObject {
    Q_OBJECT
public:
    // Builds the grid's controls on panel, the title's top edge at top.
    GridPane(GridSide side, MailGrid& grid, QWidget* panel, int top);
    ~GridPane() override;

    GridSide Side() const { return side_; }
    MailGrid& Grid() { return grid_; }
    // The view: the window asks it whether it has the keyboard.
    QTableView* View() const { return view_; }

    // One selected cell (the word picker's), or none.
    void ShowSelection(bool shown);
    // The language's texts for the column tool-tips.
    void UseTexts(const TextSource& text);
    // Selects the cell of grid row `row` (1 is the first mail), column `col`.
    void SelectCell(int row, int col);

    // Moves the pane: its title's top edge at top, the grid `width` wide and
    // `viewHeight` high (the window's size decides; at the design size the
    // grid is 868 x 240).
    void Place(int top, int width, int viewHeight);
    // Widths of the columns for the values and captions shown now: the narrow
    // columns and Size/Date as wide as what they show, From/Subject/To share
    // the rest; the captions and the header tick box follow their columns.
    void FitColumns();
    // The title's letters spaced out, except in a script whose letters join
    // (spacing would break Arabic words into single letters).
    void SpaceTitleLetters(bool spaced);

signals:
    // Rows count as the core grid counts them: 0 is the header, 1 the first mail.
    void CellClicked(int row, int col);
    void CellDoubleClicked(int row, int col);
    void HeaderTickClicked(bool checked);
    // The mouse moved over the cells, x pixels from the grid's left edge as
    // the grid is at its design size (the hints are told by those positions).
    void MouseMovedTo(int x);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildView(QWidget* panel, int top);
    void BuildHeaderTick(QWidget* panel, int top);
    void BuildCaptions(QWidget* panel, int top);
    void PlaceCaptions();
    void MeasureRows(int first, int last);  // rows of the model, counted from 0
    int DesignX(int x) const;
    void Sort(int column);
    int GridRowOf(const QModelIndex& shown) const;

    GridSide side_;
    MailGrid& grid_;
    MailGridModel* model_ = nullptr;
    QSortFilterProxyModel* proxy_ = nullptr;
    QTableView* view_ = nullptr;
    QCheckBox* headerTick_ = nullptr;
    QLabel* title_ = nullptr;
    int contentWidths_[10] = {};  // widest value shown so far, per column
    QLabel* captions_[5] = {};    // From, Subject, To, Size, Date
    int sortColumn_ = -1;
    bool sortDescending_ = false;
};

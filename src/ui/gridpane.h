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

signals:
    // Rows count as the core grid counts them: 0 is the header, 1 the first mail.
    void CellClicked(int row, int col);
    void CellDoubleClicked(int row, int col);
    void HeaderTickClicked(bool checked);
    // The mouse moved over the cells, x pixels from the grid's left edge.
    void MouseMovedTo(int x);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildView(QWidget* panel, int top);
    void BuildHeaderTick(QWidget* panel, int top);
    void BuildCaptions(QWidget* panel, int top);
    void PlaceCaptions(bool shifted);
    void Sort(int column);
    int GridRowOf(const QModelIndex& shown) const;

    GridSide side_;
    MailGrid& grid_;
    MailGridModel* model_ = nullptr;
    QSortFilterProxyModel* proxy_ = nullptr;
    QTableView* view_ = nullptr;
    QCheckBox* headerTick_ = nullptr;
    QLabel* captions_[5] = {};  // From, Subject, To, Size, Date
    int sortColumn_ = -1;
    bool sortDescending_ = false;
};

#pragma once
// A Qt model over one of the core's mail grids. Row 0 of the core grid is the
// caption row and becomes the header; data row r is model row r - 1. Every
// change of the core grid reaches the view through MailGridObserver; rows a
// batch of the grid holds back are not the model's until they are told.

#include <QAbstractTableModel>

#include "classify/mailgrid.h"
#include "ui/textsource.h"

class MailGridModel : public QAbstractTableModel, private MailGridObserver {
    Q_OBJECT
public:
    explicit MailGridModel(MailGrid& grid, QObject* parent = nullptr);
    ~MailGridModel() override;

    MailGrid& Grid() { return grid_; }
    static int GridRow(const QModelIndex& index) { return index.row() + 1; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    static constexpr int SortRole = Qt::UserRole + 1;
    // The language's texts, read when a tool-tip is asked for; without them
    // the columns have no tool-tips.
    TextSource Text;

signals:
    void HeaderTickChanged(bool checked);

private:
    void RowsAboutToBeInserted(int first, int last) override;
    void RowsInserted(int first, int last) override;
    void RowsAboutToBeRemoved(int first, int last) override;
    void RowsRemoved(int first, int last) override;
    void RowChanged(int row) override;
    void HeaderCheckChanged(bool checked) override;

    MailGrid& grid_;
};

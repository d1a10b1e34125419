// The window's size: the borderless window grows by its right and bottom
// edges and by a double click on its title strip (maximised and back). The
// strips across the window stretch, the account area keeps to the right edge,
// the flags and the status bar to the bottom, and the two grids share the new
// space. At the design size every control is where it was built.

#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QStatusBar>
#include <QToolButton>
#include <QWindow>

#include "ui/accountspanel.h"
#include "ui/gridpane.h"
#include "ui/mainwindow.h"

namespace {

constexpr int kEdge = 4;  // pixels of the window's edge that resize it

// An invisible strip along the right or bottom edge (or the corner) that
// resizes the window: by the window system where it can, else by hand.
class ResizeEdge : public QWidget {
public:
    ResizeEdge(QWidget* window, Qt::Edges edges) : QWidget(window), edges_(edges) {
        setObjectName(QStringLiteral("ResizeEdge"));
        const bool both = edges == (Qt::RightEdge | Qt::BottomEdge);
        setCursor(both ? Qt::SizeFDiagCursor : edges == Qt::RightEdge ? Qt::SizeHorCursor : Qt::SizeVerCursor);
    }

protected:
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton) return;
        QWidget* top = window();
        if (top->isMaximized()) return;
        if (top->windowHandle() && top->windowHandle()->startSystemResize(edges_)) return;
        pressedAt_ = event->globalPosition().toPoint();
        startSize_ = top->size();
        resizing_ = true;
    }
    void mouseMoveEvent(QMouseEvent* event) override {
        if (!resizing_) return;
        const QPoint moved = event->globalPosition().toPoint() - pressedAt_;
        window()->resize(startSize_.width() + (edges_ & Qt::RightEdge ? moved.x() : 0),
                         startSize_.height() + (edges_ & Qt::BottomEdge ? moved.y() : 0));
    }
    void mouseReleaseEvent(QMouseEvent*) override { resizing_ = false; }

private:
    Qt::Edges edges_;
    QPoint pressedAt_;
    QSize startSize_;
    bool resizing_ = false;
};

}  // namespace

void TForm1::BuildResizing() {
    setMinimumSize(ClientWidth, ClientHeight);
    resize(ClientWidth, ClientHeight);
    enum : unsigned { MoveX = 1, StretchX = 2, MoveY = 4 };
    const std::pair<QWidget*, unsigned> anchored[] = {
        {Image4, StretchX},
        {AdvPanel1, MoveX},
        {MenuPanel, StretchX},
        {Label26, MoveX},
        {Image2, MoveX},
        {CurAccount, MoveX},
        {findChild<QWidget*>(QStringLiteral("ToolPanel")), StretchX},
        {accountList_, MoveX},
        {accountsPanel_, MoveX},
        {StatusBar1, StretchX | MoveY},
        {findChild<QToolButton*>(QStringLiteral("SvButton")), MoveY},
        {findChild<QToolButton*>(QStringLiteral("AmButton")), MoveY},
        {findChild<QToolButton*>(QStringLiteral("FrButton")), MoveY},
        {findChild<QToolButton*>(QStringLiteral("ItButton")), MoveY},
    };
    for (const auto& [widget, how] : anchored)
        if (widget)
            anchors_.push_back({widget, widget->geometry(), (how & MoveX) != 0, (how & StretchX) != 0,
                                (how & MoveY) != 0});
    mainPanelDesign_ = MainPanel->geometry();
    for (const Qt::Edges edges : {Qt::Edges(Qt::RightEdge), Qt::Edges(Qt::BottomEdge),
                                  Qt::Edges(Qt::RightEdge | Qt::BottomEdge)})
        resizeEdges_.push_back(new ResizeEdge(this, edges));
    LayOut();
}

void TForm1::LayOut() {
    if (!MainPanel || anchors_.empty()) return;
    const int dx = std::max(0, width() - ClientWidth);
    const int dy = std::max(0, height() - ClientHeight);
    for (const Anchor& anchor : anchors_) {
        QRect place = anchor.Design;
        if (anchor.MoveX) place.translate(dx, 0);
        if (anchor.StretchX) place.setWidth(place.width() + dx);
        if (anchor.MoveY) place.translate(0, dy);
        anchor.Widget->setGeometry(place);
    }
    // The grids share the new height; GOOD MAILS takes the odd pixel's other half.
    MainPanel->setGeometry(mainPanelDesign_.adjusted(0, 0, dx, dy));
    const int goodExtra = dy / 2;
    goodPane_->Place(0, MainPanel->width(), GridHeight + goodExtra);
    badPane_->Place(BadGridTop + goodExtra, MainPanel->width(), GridHeight + dy - goodExtra);

    const QRect edgePlaces[] = {{width() - kEdge, 0, kEdge, height() - 3 * kEdge},   // right
                                {0, height() - kEdge, width() - 3 * kEdge, kEdge},   // bottom
                                {width() - 3 * kEdge, height() - 3 * kEdge, 3 * kEdge, 3 * kEdge}};
    for (std::size_t i = 0; i < resizeEdges_.size(); ++i) {
        resizeEdges_[i]->setGeometry(edgePlaces[i]);
        resizeEdges_[i]->setVisible(!isMaximized());  // a maximised window has no edge to pull
        resizeEdges_[i]->raise();
    }
}

void TForm1::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    LayOut();
}

// A double click on the title strip maximises the window, or brings it back.
void TForm1::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && Image4->geometry().contains(event->position().toPoint())) {
        ToggleMaximized();
        return;
    }
    QWidget::mouseDoubleClickEvent(event);
}

void TForm1::ToggleMaximized() {
    if (isMaximized())
        showNormal();
    else
        showMaximized();
}

// The window's size: the borderless window grows by its right and bottom
// edges and by a double click on its title strip (maximised and back). The
// strips across the window stretch, the account area keeps to the right edge,
// the flags and the status bar to the bottom, and the grids share the new
// space. At the design size every control is where it was built.

#include "ui/windowframe.h"

#include <QLabel>
#include <QMouseEvent>
#include <QToolButton>
#include <QWindow>

#include "ui/uihelpers.h"

namespace {

constexpr int kEdge = 4;  // pixels of the window's edge that resize it

// An invisible strip along the right or bottom edge (or the corner) that
// resizes the window: by the window system where it can, else by hand.
class ResizeEdge : public QWidget {
public:
    ResizeEdge(QWidget* window, Qt::Edges edges) : QWidget(window), edges_(edges) {
        setObjectName(QStringLiteral("ResizeEdge"));
        const bool both = edges == (Qt::RightEdge | Qt::BottomEdge);
        setCursor(both                     ? Qt::SizeFDiagCursor
                  : edges == Qt::RightEdge ? Qt::SizeHorCursor
                                           : Qt::SizeVerCursor);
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

WindowFrame::WindowFrame(QWidget& window, QSize designSize)
    : QObject(&window), window_(window), design_(designSize) {
    const int width = designSize.width();
    strip_ = Panel(&window, "Image4", 0, 0, width, 30, "strip");
    // Logo, name and slogan from the left, window buttons at the right, in
    // every language.
    strip_->setLayoutDirection(Qt::LeftToRight);
    auto* logo = Label(strip_, "Logo", 8, 5, 20, 20);
    logo->setPixmap(IconPixmap("veltrix", QSize(20, 20)));
    auto* title = Label(strip_, "Title", 34, 0, 70, 30);
    title->setText("Veltrix");
    Label(strip_, "Slogan", 104, 0, 300, 30);
    QFrame* buttons = Panel(strip_, "AdvPanel1", width - 66, 0, 66, 30, "strip");
    QToolButton* minimize = ImageButton(buttons, "minimize", "minimize", 4, 3, 28, 24, 16);
    QToolButton* exit = ImageButton(buttons, "Exit", "close", 34, 3, 28, 24, 16);
    // The strip's own buttons stay out of the Tab order (the File menu has Exit).
    for (QToolButton* button : {minimize, exit})
        button->setFocusPolicy(Qt::NoFocus);
    connect(minimize, &QToolButton::clicked, &window, &QWidget::showMinimized);
    connect(exit, &QToolButton::clicked, &window, &QWidget::close);
    Anchor(strip_, StretchX);
    Anchor(buttons, MoveX);
    window.installEventFilter(this);
}

void WindowFrame::Anchor(QWidget* control, unsigned follow) {
    if (control) anchors_.push_back({control, control->geometry(), follow});
}

void WindowFrame::Finish() {
    window_.setMinimumSize(design_);
    window_.resize(design_);
    for (const Qt::Edges edges :
         {Qt::Edges(Qt::RightEdge), Qt::Edges(Qt::BottomEdge), Qt::Edges(Qt::RightEdge | Qt::BottomEdge)})
        edges_.push_back(new ResizeEdge(&window_, edges));
    LayOut();
}

void WindowFrame::LayOut() {
    if (edges_.empty()) return;  // still being built
    const int dx = std::max(0, window_.width() - design_.width());
    const int dy = std::max(0, window_.height() - design_.height());
    for (const Anchored& anchor : anchors_) {
        QRect place = anchor.Design;
        if (anchor.How & MoveX) place.translate(dx, 0);
        if (anchor.How & StretchX) place.setWidth(place.width() + dx);
        if (anchor.How & MoveY) place.translate(0, dy);
        anchor.Control->setGeometry(place);
    }
    if (PlaceContent) PlaceContent(dx, dy);

    const int width = window_.width();
    const int height = window_.height();
    const QRect edgePlaces[] = {{width - kEdge, 0, kEdge, height - 3 * kEdge},  // right
                                {0, height - kEdge, width - 3 * kEdge, kEdge},  // bottom
                                {width - 3 * kEdge, height - 3 * kEdge, 3 * kEdge, 3 * kEdge}};
    for (std::size_t i = 0; i < edges_.size(); ++i) {
        edges_[i]->setGeometry(edgePlaces[i]);
        edges_[i]->setVisible(!window_.isMaximized());  // a maximised window has no edge to pull
        edges_[i]->raise();
    }
}

void WindowFrame::ToggleMaximized() {
    if (window_.isMaximized())
        window_.showNormal();
    else
        window_.showMaximized();
}

// Only the window's own events: what a control takes never reaches here, what
// it leaves (the gaps between controls, the title strip) does.
bool WindowFrame::eventFilter(QObject* watched, QEvent* event) {
    if (watched != &window_) return false;
    switch (event->type()) {
        case QEvent::Resize:
            LayOut();
            return false;
        case QEvent::MouseButtonPress: {
            // Dragging: any point of the window's own surface moves the borderless window.
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() != Qt::LeftButton) return false;
            if (window_.windowHandle() && window_.windowHandle()->startSystemMove()) return true;
            dragging_ = true;
            dragOffset_ = mouse->globalPosition().toPoint() - window_.frameGeometry().topLeft();
            return true;
        }
        case QEvent::MouseMove:
            if (dragging_)
                window_.move(static_cast<QMouseEvent*>(event)->globalPosition().toPoint() - dragOffset_);
            return false;
        case QEvent::MouseButtonRelease:
            dragging_ = false;
            return false;
        case QEvent::MouseButtonDblClick: {
            // A double click on the title strip maximises the window, or brings it back.
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() != Qt::LeftButton ||
                !strip_->geometry().contains(mouse->position().toPoint()))
                return false;
            ToggleMaximized();
            return true;
        }
        default:
            return false;
    }
}

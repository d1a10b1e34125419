#pragma once
// The borderless window's frame: the title strip with the window's own
// buttons, moving the window by any point of its surface, a double click on
// the strip to maximise it (and back), the right and bottom edges that resize
// it, and the controls that follow those edges.

#include <QObject>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <functional>
#include <vector>

class QFrame;
class QWidget;

class WindowFrame : public QObject {
    Q_OBJECT
public:
    // Builds the title strip across the top of window, as wide as the design
    // size, and watches the window's mouse and size.
    WindowFrame(QWidget& window, QSize designSize);

    // How a control follows the window beyond the design size.
    enum Follow : unsigned {
        MoveX = 1,
        StretchX = 2,
        MoveY = 4
    };
    // Call after the control has its place at the design size.
    void Anchor(QWidget* control, unsigned follow);
    // What the frame does not place itself (the grids) is placed here with
    // the width and height the window has beyond the design size.
    std::function<void(int extraWidth, int extraHeight)> PlaceContent;
    // The window gets its design size as its least size, and its edges; the
    // controls are placed from now on.
    void Finish();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void LayOut();
    void ToggleMaximized();

    // A control that follows the window's right or bottom edge, with its place at the design size.
    struct Anchored {
        QWidget* Control;
        QRect Design;
        unsigned How;
    };

    QWidget& window_;
    QFrame* strip_ = nullptr;  // Image4
    std::vector<Anchored> anchors_;
    std::vector<QWidget*> edges_;  // right, bottom, corner
    QSize design_;
    QPoint dragOffset_;
    bool dragging_ = false;
};

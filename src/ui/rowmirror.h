#pragma once
// RowMirror: the rows of a panel of fixed places, mirrored in a right-to-left
// language.

#include <QEvent>
#include <QList>
#include <QObject>
#include <QRect>
#include <QVariant>
#include <QWidget>

#include <utility>

// Mirrors the fixed places of a panel's rows in a right-to-left language, so
// each text stays beside its own box; the panel's title strip keeps its place.
class RowMirror : public QObject {
public:
    RowMirror(QWidget* panel, QList<QWidget*> titleStrip)
        : QObject(panel), panel_(panel), titleStrip_(std::move(titleStrip)) {
        panel->installEventFilter(this);
    }

    void Place() {
        const bool mirrored = panel_->layoutDirection() == Qt::RightToLeft;
        for (QWidget* child : panel_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (titleStrip_.contains(child)) continue;
            // A child seen for the first time was never mirrored: its place is the left-to-right one.
            if (!child->property(kPlace).isValid()) child->setProperty(kPlace, child->geometry());
            const QRect place = child->property(kPlace).toRect();
            child->move(mirrored ? panel_->width() - place.x() - place.width() : place.x(), place.y());
        }
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == panel_ && event->type() == QEvent::LayoutDirectionChange) Place();
        return false;
    }

private:
    static constexpr const char* kPlace = "leftToRightPlace";
    QWidget* panel_;
    QList<QWidget*> titleStrip_;
};

/*
 * Renders a named SVG from the program's resources into a transparent pixmap, drawn at twice the
 * size with device pixel ratio 2, so 30 x 30 becomes 60 x 60 pixels.
 */
#include "ui/icons.h"

#include <QPainter>
#include <QSvgRenderer>

QPixmap IconPixmap(const QString& name, QSize size) {
    QSvgRenderer renderer(QStringLiteral(":/icons/%1.svg").arg(name));
    QPixmap pixmap(size * 2);  // sharp on high-density screens too
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    // An unknown name leaves the pixmap empty and transparent.
    if (renderer.isValid()) {
        QPainter painter(&pixmap);
        renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(size)));
    }
    return pixmap;
}

QIcon Icon(const QString& name, QSize size) {
    return QIcon(IconPixmap(name, size));
}

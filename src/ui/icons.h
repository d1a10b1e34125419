#pragma once
// Our own pictures (data/icons/*.svg, built into the program), drawn at the
// size a control needs.

#include <QIcon>
#include <QPixmap>
#include <QSize>

QPixmap IconPixmap(const QString& name, QSize size);
QIcon Icon(const QString& name, QSize size = QSize(32, 32));

#pragma once
// Small builders for the absolutely placed controls of the main window: the
// window keeps the fixed geometry its texts and hints are measured against.

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>

#include "i18n/languageswitch.h"
#include "ui/displaytext.h"
#include "ui/icons.h"

// Said beside a language whose file is missing, in the language shown.
inline QString NotInstalledSuffix(const LanguageSwitch& languages) {
    return DisplayText(languages.LanguageText(TextId::NotInstalledSuffix));
}

template <class W>
W* Place(W* widget, const char* name, int x, int y, int w, int h) {
    widget->setObjectName(QString::fromLatin1(name));
    widget->setGeometry(x, y, w, h);
    return widget;
}

inline QLabel* Label(QWidget* parent, const char* name, int x, int y, int w, int h) {
    return Place(new QLabel(parent), name, x, y, w, h);
}

inline QPushButton* Button(QWidget* parent, const char* name, int x, int y, int w, int h) {
    auto* button = Place(new QPushButton(parent), name, x, y, w, h);
    button->setCursor(Qt::PointingHandCursor);
    // Tab reaches it; a click leaves the focus where the user was typing.
    button->setFocusPolicy(Qt::TabFocus);
    return button;
}

inline QToolButton* ImageButton(QWidget* parent, const char* name, const char* icon, int x, int y, int w,
                                int h, int iconSize) {
    auto* button = Place(new QToolButton(parent), name, x, y, w, h);
    button->setIcon(Icon(QString::fromLatin1(icon), QSize(iconSize, iconSize)));
    button->setIconSize(QSize(iconSize, iconSize));
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setFocusPolicy(Qt::TabFocus);
    return button;
}

inline QFrame* Panel(QWidget* parent, const char* name, int x, int y, int w, int h, const char* kind) {
    auto* panel = Place(new QFrame(parent), name, x, y, w, h);
    panel->setProperty("kind", QString::fromLatin1(kind));
    return panel;
}

// The title strip of a floating panel: a caption across its width and a
// close button at its right end.
struct PanelTitle {
    QLabel* caption;
    QToolButton* close;
};

inline PanelTitle AddPanelTitle(QWidget* panel, const char* captionName, const char* closeName) {
    const int width = panel->width();
    QLabel* caption = Label(panel, captionName, 0, 0, width, 26);
    caption->setProperty("role", "title");
    // A caption aligned to the right (right-to-left languages) ends before the close button.
    caption->setContentsMargins(0, 0, 28, 0);
    QToolButton* close = ImageButton(panel, closeName, "close", width - 28, 2, 24, 22, 14);
    close->setProperty("role", "close");  // last in the panel's Tab order
    return {caption, close};
}

inline QComboBox* Combo(QWidget* parent, const char* name, int x, int y, int w, int h,
                        const QStringList& items, bool editable) {
    auto* combo = Place(new QComboBox(parent), name, x, y, w, h);
    combo->addItems(items);
    combo->setEditable(editable);
    return combo;
}

inline QCheckBox* Check(QWidget* parent, const char* name, int x, int y) {
    return Place(new QCheckBox(parent), name, x, y, 18, 18);
}

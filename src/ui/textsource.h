#pragma once
// How a window or pane that stands on its own reads its language texts: the
// main window hands it one that reads the language applied last, and hands it
// again after every switch.

#include <QString>

#include <functional>
#include <string_view>

#include "i18n/textids.h"
#include "ui/rowmap.h"

using TextSource = std::function<QString(TextId)>;

// What a control of the row map shows before any language is applied.
inline QString DesignCaption(std::string_view window, std::string_view control) {
    const std::string_view text = DesignTextOf(window, control);
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

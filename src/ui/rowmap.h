#pragma once
// Where the rows of a language file go: the controls whose caption or hint a
// row sets when a language is applied. The desktop binds the names to its
// widgets; the rows not listed here are read through LanguageText.

#include <span>
#include <string_view>

enum class TextProperty {
    Caption,
    Hint
};

struct RowBinding {
    int Row;                   // language text number
    std::string_view Window;   // "TForm1", "TForm3", "TForm4", "TFormLog", "TFormMsg"
    std::string_view Control;  // control name; the window's own name for its title
    TextProperty Property;
    std::string_view DesignText;  // what the control shows before any language is
                                  // applied; empty where the window sets it otherwise
};

// Every applied row, in increasing row order.
std::span<const RowBinding> RowMap();

// The design text of a control's caption (its window's title when control is
// the window's name); empty when the row map binds none.
std::string_view DesignTextOf(std::string_view window, std::string_view control);

// Rows kept as interface texts for other operations to show (109 to 204 and
// 211 to the last); every other row is either applied to a control or never read.
bool IsInterfaceTextRow(int row);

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

// Rows kept as interface texts for other operations to show (109 to 204 and
// 211 on); every other row is either applied to a control or never read.
bool IsInterfaceTextRow(int row);

#pragma once
// TFormButler: the small help window beside the main window. It shows one short
// help text at a time (the help buttons of the panels, the welcome text after
// the first start) and is reused, never destroyed, by the next one.

#include <QWidget>

#include "ui/textsource.h"

class QLabel;
class QFrame;
class SafeTextBrowser;

class TFormButler : public QWidget {
    Q_OBJECT
public:
    static constexpr int ClientWidth = 513;
    static constexpr int ClientHeight = 231;
    // Put before every help text: left-aligned, navy and bold after one empty
    // line, 9 points (the HTML scale would read size 9 as its largest size).
    static constexpr const char* Prefix =
        "<p align=\"left\"><font face=\"Arial\" color=\"#000080\" style=\"font-size:9pt\"><br><b>";
    // The same opening for a right-to-left language: the lines run from the
    // right edge, and Latin parts (addresses) keep their place in the sentence.
    static constexpr const char* RightToLeftPrefix =
        "<p dir=\"rtl\" align=\"right\"><font face=\"Arial\" color=\"#000080\" "
        "style=\"font-size:9pt\"><br><b>";

    explicit TFormButler(QWidget* parent = nullptr);

    // Puts text (which may hold inline markup) into the window, scrolled to the
    // top, and shows the window in its place. The text runs in the window's
    // layout direction, which follows the interface language.
    void ShowVeltrix(const QString& text);
    // The language's texts: the window's title. The help text shown, if any,
    // is put in again as `text` (the same help in the new language) where it stands.
    void ShowTexts(const TextSource& source, const QString& text);
    QString Text() const { return text_; }
    QString Html() const;

    // Left edge 100 pixels from the screen's left, kept on a screen of
    // screenWidth pixels and never left of 1; top edge at 400.
    static QPoint PlaceOn(int screenWidth, int windowWidth);

    QFrame* AdvPanel1 = nullptr;
    QLabel* Image1 = nullptr;
    QFrame* Panel1 = nullptr;
    SafeTextBrowser* HTMLStaticText1 = nullptr;

private:
    void ShowHtml(const QString& text);

    QString text_;
};

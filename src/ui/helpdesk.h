#pragma once
// Help in the window: the help window with the help of a panel (its help
// button, or F1 on the panel that has the focus), the manual (the menu's Help,
// or F1 elsewhere), and the hint box at the right end of the tool bar with
// its switch, which says what the control under the mouse does.

#include <QObject>
#include <memory>

#include "classify/mailgrid.h"
#include "i18n/textids.h"

struct GridHintState;
class QLabel;
class QPushButton;
class QWidget;
class TForm1;
class TFormButler;
class Veltrix;

class HelpDesk : public QObject {
    Q_OBJECT
public:
    // Builds the hint box at the right end of bar.
    HelpDesk(TForm1& window, Veltrix& app, QWidget* bar);
    ~HelpDesk() override;

    TFormButler* Window() const { return helpWindow_.get(); }
    QWidget* HintBox() const;  // the banner steps aside while it shows
    // The hints' switch ("HideHint"), among the buttons left of the grids.
    QPushButton* BuildHintSwitch(QWidget* parent);
    QPushButton* HintSwitch() const { return switch_; }
    // Hovering control shows the hint box.
    void WatchHover(QWidget* control);
    // A help button at the bottom right of panel that shows the text of that row.
    void AddHelpButton(QWidget* panel, const char* name, int languageText);

    void ShowVeltrix(int languageText);  // the help window with a language text
    void OpenManual();
    void HelpOfFocus();  // F1: the help of the panel with the focus, else the manual
    void HideHintBox();
    // The hint for the mouse over a grid, in the hint box when hints are on.
    void ShowGridHint(GridSide side, int x);
    void SwitchHints();  // HideHint
    // The texts in the language just applied.
    void ShowTexts();

signals:
    // The switch's caption changed: it needs its mnemonic again.
    void SwitchCaptionChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ShowHintBox();          // when hints are on; never with an empty text
    void ShowHint(TextId text);  // the hint box's text, kept for a language switch
    GridHintState HintState() const;

    TForm1& window_;
    Veltrix& app_;
    std::unique_ptr<TFormButler> helpWindow_;
    QLabel* picture_ = nullptr;  // HelpImg
    QLabel* hint_ = nullptr;     // Help
    QPushButton* switch_ = nullptr;
    TextId hintText_ = TextId::None;
    int helpText_ = 0;  // the help window's row
};

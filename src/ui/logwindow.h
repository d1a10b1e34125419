#pragma once
// TFormLog: the activity log window ("Autopilot log"). Lists the log's records
// under a heading; a double click on an automatic deletion asks for its backup copy.

#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "i18n/textids.h"

class QLabel;
class QListWidget;

class TFormLog : public QWidget {
    Q_OBJECT
public:
    static constexpr int ClientWidth = 620;
    static constexpr int ClientHeight = 360;

    explicit TFormLog(QWidget* parent = nullptr);

    // Shows the lines (byte strings of the log) in the list and the window.
    void ShowLines(const std::vector<std::string>& lines);
    // The bytes of line `row` as the log holds them.
    std::string LineBytes(int row) const;
    // The language's texts: the heading names the double click that reads a mail.
    void ShowTexts(const std::function<QString(TextId)>& text);

    QLabel* Label1 = nullptr;
    QListWidget* LogListBox = nullptr;

signals:
    // A line was double-clicked (LogListBoxDblClick): its bytes.
    void LineOpened(const std::string& line);

private:
    std::vector<std::string> lines_;
};

#include "ui/logwindow.h"

#include <QFontDatabase>
#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>

#include "ui/displaytext.h"
#include "ui/icons.h"

TFormLog::TFormLog(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName("TFormLog");
    setWindowTitle("Autopilot log");
    setWindowIcon(Icon("log"));
    resize(ClientWidth, ClientHeight);
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(
        "#TFormLog { background: #ffffff; }"
        "#Label1 { color: #1d2b5e; font-weight: bold; }"
        "#LogListBox { background: #ffffff; color: #1b1b1b; border: 1px solid #8ea0dc; }"
        "#LogListBox::item:selected { background: #3a519f; color: #ffffff; }");
    Label1 = new QLabel("Autopilot log, click on mail to read.", this);
    Label1->setObjectName("Label1");
    LogListBox = new QListWidget(this);
    LogListBox->setObjectName("LogListBox");
    LogListBox->setSelectionMode(QAbstractItemView::SingleSelection);
    LogListBox->setUniformItemSizes(true);
    // The columns of the lines line up only in a fixed-pitch font.
    LogListBox->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->addWidget(Label1);
    layout->addWidget(LogListBox);
    connect(LogListBox, &QListWidget::itemDoubleClicked, this,
            [this](QListWidgetItem* item) { emit LineOpened(LineBytes(LogListBox->row(item))); });
}

void TFormLog::ShowLines(const std::vector<std::string>& lines) {
    lines_ = lines;
    LogListBox->clear();
    QStringList shown;
    for (const std::string& line : lines)
        shown << DisplayText(line);
    LogListBox->addItems(shown);
    show();
    raise();
}

std::string TFormLog::LineBytes(int row) const {
    if (row < 0 || row >= static_cast<int>(lines_.size())) return {};
    return lines_[static_cast<std::size_t>(row)];
}

void TFormLog::ShowTexts(const std::function<QString(TextId)>& text) {
    Label1->setText(text(TextId::LogWindowHint));
}

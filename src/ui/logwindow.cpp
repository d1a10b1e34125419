#include "ui/logwindow.h"

#include <QFontDatabase>
#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>

#include <QRegularExpression>

#include "mime/mimemessage.h"
#include "ui/displaytext.h"
#include "ui/icons.h"
#include "ui/textsource.h"

namespace {

// A log line ("Event" + "Time" + " " + "Subject") set out under the heading's
// columns: event, time, date, subject. A subject's encoded words are decoded
// here for reading only; the log and the backup file names keep them.
QString InColumns(const std::string& line) {
    static const QRegularExpression parts(
        QStringLiteral("^(.*?)[ *]*([0-9]{1,2}:[0-9]{2}:[0-9]{2}) ([0-9]{4}-[0-9]{2}-[0-9]{2})? ?(.*)$"),
        QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch match = parts.match(DisplayText(line));
    if (!match.hasMatch()) return DisplayText(line);
    // Encoded words are ASCII: the shown text holds them as the log does.
    const std::optional<QString> decoded = DecodeHeaderWords(match.captured(4).toStdString());
    const QString subject = decoded ? DisplayText(decoded->toStdString()) : match.captured(4);
    return match.captured(1).trimmed().leftJustified(15) + u' ' + match.captured(2).leftJustified(10) +
           match.captured(3).leftJustified(15) + subject;
}

}  // namespace

TFormLog::TFormLog(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName("TFormLog");
    setWindowTitle(DesignCaption("TFormLog", "TFormLog"));
    setWindowIcon(Icon("log"));
    resize(ClientWidth, ClientHeight);
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(
        "#TFormLog { background: #ffffff; }"
        "#Label1 { color: #1d2b5e; font-weight: bold; }"
        "#LogListBox { background: #ffffff; color: #1b1b1b; border: 1px solid #8ea0dc; }"
        "#LogListBox::item:selected { background: #3a519f; color: #ffffff; }");
    Label1 = new QLabel(DesignCaption("TFormLog", "Label1"), this);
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
    for (std::size_t i = 0; i < lines.size(); ++i)
        shown << (i == 0 ? DisplayText(lines[i]) : InColumns(lines[i]));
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

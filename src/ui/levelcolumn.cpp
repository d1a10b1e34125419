/*
 * Builds the controls of the column left of the grids on the window and connects them. The level
 * scroll bar re-emits its position as LevelChanged, and the window refreshes the help through
 * ShowLevelHelp. ShowReason fills and sizes the reason box for one mail row. The three buttons
 * hand their work to the application: the moves go to MoveTicked, and the delete goes to
 * DeleteTicked after a confirmation. Outcomes are reported back through the window's status, error
 * and confirmation calls.
 */
#include "ui/levelcolumn.h"

#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <algorithm>

#include "app/veltrix.h"
#include "ui/displaytext.h"
#include "ui/gridarea.h"
#include "ui/mainwindow.h"
#include "ui/uihelpers.h"

namespace {

// Where the reason box sits when it fits; it grows upwards over the level help.
const QRect kReasonHome(4, 316, 98, 86);

}  // namespace

LevelColumn::LevelColumn(TForm1& window, Veltrix& app) : QObject(&window), window_(window), app_(app) {
    Label(&window, "Label16", 6, 126, 96, 18)->setStyleSheet("font-weight: bold;");
    level_ = Place(new QScrollBar(Qt::Horizontal, &window), "LevelScrollbar", 6, 146, 94, 16);
    // The bar has five positions, 0 to 4, and starts in the middle at 2. The position picks the
    // help text counted from LevelHelpFirst.
    level_->setRange(0, 4);
    level_->setPageStep(1);
    level_->setValue(2);
    connect(level_, &QScrollBar::valueChanged, this, &LevelColumn::LevelChanged);
    levelHelp_ = Label(&window, "Levelhelp", 4, 168, 98, 142);
    levelHelp_->setWordWrap(true);
    levelHelp_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    reason_ = Label(&window, "LevelLabel", kReasonHome.x(), kReasonHome.y(), kReasonHome.width(),
                    kReasonHome.height());
    reason_->setWordWrap(true);
    reason_->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    toGood_ = Button(&window, "EncartaButton1", 4, 410, 98, 26);
    toBad_ = Button(&window, "EncartaButton2", 4, 440, 98, 26);
    delete_ = Button(&window, "DelSelButton", 4, 470, 98, 26);
    // "Add to Good" moves the ticked rows out of the bad grid, and "Add to Bad" moves them out of
    // the good grid.
    connect(toGood_, &QPushButton::clicked, this, [this] { MoveTickedRows(GridSide::Bad); });
    connect(toBad_, &QPushButton::clicked, this, [this] { MoveTickedRows(GridSide::Good); });
    connect(delete_, &QPushButton::clicked, this, &LevelColumn::DeleteTicked);
}

std::vector<QAbstractButton*> LevelColumn::Buttons() const {
    return {toGood_, toBad_, delete_};
}

void LevelColumn::ShowLevelHelp() {
    levelHelp_->setText(window_.LanguageText(NthText(TextId::LevelHelpFirst, level_->value())));
}

void LevelColumn::ShowReason(const MailRow& mail) {
    // Only reasons 0 to 14 have texts. Any other reason, or a row without a mail, puts the box
    // back at its home place, empty and without a hint.
    if (!mail.NamesMail() || mail.Reason < 0 || mail.Reason > 14) {
        reason_->setGeometry(kReasonHome);
        reason_->clear();
        reason_->setToolTip({});
        return;
    }
    const QString words = window_.LanguageText(NthText(TextId::ReasonFirst, mail.Reason));
    // The evidence says which entry, header line or count decided.
    const std::string& evidence = mail.Evidence;
    reason_->setToolTip(evidence.empty() ? words : words + "\n" + DisplayText(evidence));
    // Addresses and links in the evidence have no blanks: they may break after @ . / _ - too.
    static const QRegularExpression breakAfter(QStringLiteral("([@./_-])"));
    QString shown = words;
    if (!evidence.empty())
        shown += "\n" + DisplayText(evidence).replace(breakAfter, QStringLiteral("\\1\u200b"));
    reason_->setText(shown);
    // The whole evidence shows: the box grows upwards over the level help.
    const int needed = reason_->heightForWidth(kReasonHome.width());
    // The bottom of kReasonHome is 316 + 86 - 1 = 401, and the help starts at 168, so the height
    // stays between 86 and 233. A needed height of 120 puts the top at 401 + 1 - 120 = 282.
    const int height = std::clamp(needed, kReasonHome.height(), kReasonHome.bottom() - levelHelp_->y());
    reason_->setGeometry(kReasonHome.x(), kReasonHome.bottom() + 1 - height, kReasonHome.width(), height);
    // The grown box overlaps the level help, so it is raised to be drawn above it.
    reason_->raise();
}

void LevelColumn::MoveTickedRows(GridSide from) {
    window_.Grids().ClearSelections();
    const std::optional<MoveResult> result = app_.MoveTicked(from);
    // No result means the mailbox was busy; a result with an error shows that error instead of a
    // count.
    if (!result) {
        window_.ShowLanguageStatus([this] { return window_.LanguageText(TextId::MailboxBusy); });
        return;
    }
    if (!result->Ok()) {
        window_.ShowError(result->Error);
        return;
    }
    // The count is captured by value, so the status text does not depend on result once this
    // method returns.
    window_.ShowLanguageStatus([this, moved = result->Moved] {
        return window_.LanguageText(TextId::MovedToList) + QString::number(moved) +
               window_.LanguageText(TextId::CountAfter);
    });
}

std::vector<int> LevelColumn::TickedBadMails() const {
    std::vector<int> numbers;
    const MailGrid& grid = app_.BadGrid();
    // Grid rows are counted from 1 to UsedRows. Only ticked rows that name a mail give their
    // message number.
    for (int row = 1; row <= grid.UsedRows(); ++row)
        if (grid.Row(row).NamesMail() && grid.IsChecked(row)) numbers.push_back(grid.Row(row).Number);
    return numbers;
}

void LevelColumn::DeleteTicked() {
    const std::vector<int> ticked = TickedBadMails();
    const AppState& state = app_.State();
    // The question is asked only when something is ticked and the autopilot is off; otherwise the
    // delete goes ahead without asking.
    if (!ticked.empty() && !state.AutoOn) {
        if (!window_.ConfirmDisplay(window_.LanguageText(TextId::ConfirmDeleteTicked).arg(ticked.size())))
            return;
        // The question does not stop the autopilot or a scan: the grid may hold other mails now.
        if (state.AutoOn || TickedBadMails() != ticked) {
            window_.ShowStatus(window_.LanguageText(TextId::TickedChangedMeanwhile));
            return;
        }
    }
    app_.DeleteTicked();
}

/*
 * A fixed-size window that shows one mail, either as text in Memo or through html2. Both sit in
 * one panel's stack. ShowWaiting empties and hides the text before a retrieval, SetMessageText
 * fills it, and DoneWaiting shows it again. The two captions and image buttons switch between that
 * text and msg.eml shown in html2. ShowHeader keeps From, Subject and Date, so ShowTexts can
 * redraw them with new line names when the language changes.
 */
#include "ui/msgwindow.h"

#include <QDir>
#include <QFile>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QScreen>
#include <QStackedLayout>

#include "ui/displaytext.h"
#include "mime/mimemessage.h"
#include "ui/safetextbrowser.h"
#include "ui/textsource.h"
#include "ui/uihelpers.h"

TFormMsg::TFormMsg(const QString& programFolder, QWidget* parent)
    : QWidget(parent, Qt::Window), programFolder_(programFolder) {
    setObjectName("TFormMsg");
    setWindowTitle(DesignCaption("TFormMsg", "TFormMsg"));
    setWindowIcon(Icon("veltrix", QSize(64, 64)));
    setFixedSize(ClientWidth, ClientHeight);
    setStyleSheet(
        "#TFormMsg { background: #4961b1; } #TFormMsg QLabel { color: #ffffff; }"
        "#Panel1 { background: #ffffff; border: 1px solid #26387a; }"
        "QToolButton { border: 1px solid transparent; border-radius: 5px; }"
        "QToolButton:hover { background: rgba(255,255,255,40); }");
    setAttribute(Qt::WA_StyledBackground);

    ImageButton2 = ImageButton(this, "ImageButton2", "log", 8, 4, 32, 30, 22);
    Label1 = Label(this, "Label1", 44, 4, 90, 30);
    Label1->setText(DesignCaption("TFormMsg", "Label1"));
    ImageButton1 = ImageButton(this, "ImageButton1", "clean", 140, 4, 32, 30, 22);
    Label2 = Label(this, "Label2", 176, 4, 90, 30);
    Label2->setText(DesignCaption("TFormMsg", "Label2"));
    // Right-aligned from the fixed width: 738 - 36 = 702.
    Waitlabel = Label(this, "Waitlabel", ClientWidth - 36, 6, 26, 26);
    Waitlabel->setPixmap(IconPixmap("wait", QSize(24, 24)));
    Waitlabel->hide();
    // Labels have no click signal; eventFilter turns a left-button release on either caption into
    // its button's click.
    for (QLabel* caption : {Label1, Label2}) {
        caption->setCursor(Qt::PointingHandCursor);
        caption->installEventFilter(this);
    }
    connect(ImageButton2, &QToolButton::clicked, this, &TFormMsg::ImageButton2Click);
    connect(ImageButton1, &QToolButton::clicked, this, &TFormMsg::ImageButton1Click);

    // From, Subject and Date above the text, so the reader knows what is shown.
    MailHeader = Label(this, "MailHeader", 8, 38, ClientWidth - 16, 54);
    MailHeader->setTextFormat(Qt::PlainText);
    MailHeader->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    MailHeader->setTextInteractionFlags(Qt::TextSelectableByMouse);

    // Starts just below MailHeader (38 + 54 = 92) and ends 4 pixels above the bottom: height 409 -
    // 98 = 311.
    auto* panel = Place(new QFrame(this), "Panel1", 4, 94, ClientWidth - 8, ClientHeight - 98);
    auto* stack = new QStackedLayout(panel);
    stack->setContentsMargins(1, 1, 1, 1);
    // StackAll keeps every widget visible at once, so show, hide and raise decide which view is
    // seen, not the layout's current index.
    stack->setStackingMode(QStackedLayout::StackAll);
    Memo = new QPlainTextEdit(panel);
    Memo->setObjectName("Memo");
    Memo->setReadOnly(true);
    Memo->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo->setStyleSheet("font-family: monospace; font-size: 9pt; border: none;");
    html2 = new SafeTextBrowser(panel);
    html2->setObjectName("html2");
    html2->setStyleSheet("border: none;");
    stack->addWidget(Memo);
    stack->addWidget(html2);
    Memo->hide();
    html2->hide();
}

QString TFormMsg::MessageFile() const {
    return QDir(programFolder_).filePath("msg.eml");
}

void TFormMsg::SetMessageText(const QByteArray& raw) {
    // The header as received, then the body as a reader sees it: decoded from
    // base64 or quoted-printable and its charset, an HTML body as its text.
    const DecodedMessage message = DecodeMessage(raw);
    ShowHeader(message);
    auto shown = [](const QByteArray& bytes) {
        return DisplayText(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
    };
    // A message that does not parse is shown whole, as its raw bytes.
    if (!message.Parsed) return Memo->setPlainText(shown(raw));
    // The header ends at the first blank line, CRLF first and then LF. Without a blank line, the
    // whole message counts as header.
    qsizetype end = raw.indexOf("\r\n\r\n");
    if (end < 0) end = raw.indexOf("\n\n");
    const QByteArray header = end < 0 ? raw : raw.left(end);
    Memo->setPlainText(shown(header) + QStringLiteral("\n\n") +
                       (message.IsHtml ? TextOfHtml(message.Body) : message.Body));
}

void TFormMsg::ShowFile(const QString& path) {
    QFile file(path);
    // A file that cannot be opened shows as an empty message.
    ShowMessage(file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray());
}

void TFormMsg::ShowMessage(const QByteArray& raw) {
    const DecodedMessage message = DecodeMessage(raw);
    ShowHeader(message);
    html2->ShowMessage(message);
    // Memo is hidden, so html2 alone is seen, even over a text view raised earlier.
    Memo->hide();
    html2->show();
    html2->raise();
}

void TFormMsg::ShowHeader(const DecodedMessage& message) {
    header_ = {message.From, message.Subject, message.Date};
    headerShown_ = true;
    ShowHeaderLines();
}

void TFormMsg::ShowHeaderLines() {
    // Each line elided to the window's width: a long subject never pushes the others out.
    const QFontMetrics metrics(MailHeader->font());
    const TextId names[] = {TextId::FromCaption, TextId::SubjectCaption, TextId::DateCaption};
    QStringList lines;
    for (std::size_t i = 0; i < header_.size(); ++i) {
        // With no TextSource set yet, the line is the bare value, without a name such as "Subject:
        // ".
        const QString name = text_ ? text_(names[i]).trimmed() + QStringLiteral(": ") : QString();
        // Elided to the label's width less 4 pixels: 738 - 16 - 4 = 718 pixels at the size set in
        // the constructor.
        lines << metrics.elidedText(name + header_[i], Qt::ElideRight, MailHeader->width() - 4);
    }
    MailHeader->setText(lines.join(u'\n'));
}

void TFormMsg::ShowTexts(const TextSource& text) {
    // The text before any mail, unless a mail's text is shown already.
    const QString before = text_ ? text_(TextId::GettingMail) : QString();
    text_ = text;
    if (Memo->toPlainText() == before) Memo->setPlainText(text_(TextId::GettingMail));
    // headerShown_ is false after ShowWaiting, so a cleared header is not refilled with stale
    // lines.
    if (headerShown_) ShowHeaderLines();
}

void TFormMsg::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

// Only a left-button release counts, and the event still passes on to the label.
bool TFormMsg::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        // Label1, "View Text", goes with ImageButton2; Label2, "View Html", goes with
        // ImageButton1.
        if (watched == Label1)
            ImageButton2->click();
        else if (watched == Label2)
            ImageButton1->click();
    }
    return QWidget::eventFilter(watched, event);
}

void TFormMsg::ImageButton2Click() {
    html2->hide();
    Memo->show();
    Memo->raise();
}

void TFormMsg::ImageButton1Click() {
    // Reads msg.eml from disk again on each click.
    ShowFile(MessageFile());
}

// x is 100 left of the main window, capped so the right edge fits the screen width (1024 without a
// screen), and at least 1. Main at 500 on a 1024 screen: 400, capped to 1024 - 738 = 286.
void TFormMsg::PlaceBeside(const QRect& mainWindow) {
    const QScreen* screen = this->screen();
    const int screenWidth = screen ? screen->geometry().width() : 1024;
    int x = mainWindow.left() - 100;
    x = std::min(x, screenWidth - width());
    x = std::max(x, 1);
    const int y = std::max(mainWindow.top(), 1);
    move(x, y);
}

void TFormMsg::ShowWaiting() {
    // Memo is hidden while waiting; html2 keeps whatever it showed.
    show();
    raise();
    Waitlabel->show();
    MailHeader->clear();
    headerShown_ = false;
    Memo->clear();
    Memo->hide();
}

void TFormMsg::DoneWaiting() {
    Memo->show();
    // Memo is shown again; a visible html2 is raised back above it.
    if (html2->isVisible()) html2->raise();
    Waitlabel->hide();
}

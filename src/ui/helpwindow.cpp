/*
 * Builds the help window as a fixed 513 x 231 frame: a pale panel, the help picture in the
 * bottom-left corner and a scrolling text browser in a bordered box. ShowVeltrix fills the browser
 * through ShowHtml and moves the window to where PlaceOn puts it for the screen's width. ShowTexts
 * retitles the window and refills the text only when a help text is already shown.
 */
#include "ui/helpwindow.h"

#include <QFrame>
#include <QLabel>
#include <QScreen>
#include <QScrollBar>

#include "ui/icons.h"
#include "ui/safetextbrowser.h"

TFormButler::TFormButler(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName("TFormButler");
    // The language's title replaces the program's name once a language is applied.
    setWindowTitle(QStringLiteral("Veltrix"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(ClientWidth, ClientHeight);
    setWindowIcon(Icon("help"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(
        "#TFormButler { background: #ffffff; }"
        "#AdvPanel1 { background: #fff8c4; }"
        "#Panel1 { background: #fffbe0; border: 1px solid #c9b458; }"
        "#HTMLStaticText1 { background: #fffbe0; border: none; color: #000080; }");

    AdvPanel1 = new QFrame(this);
    AdvPanel1->setObjectName("AdvPanel1");
    AdvPanel1->setGeometry(0, 0, ClientWidth, ClientHeight);
    Image1 = new QLabel(AdvPanel1);
    Image1->setObjectName("Image1");
    // With ClientHeight at 231, the picture's top is at 169, so its 65 x 62 box fills the
    // bottom-left corner.
    Image1->setGeometry(0, ClientHeight - 62, 65, 62);
    Image1->setAlignment(Qt::AlignCenter);
    Image1->setPixmap(IconPixmap("help", QSize(44, 44)));
    Panel1 = new QFrame(AdvPanel1);
    Panel1->setObjectName("Panel1");
    Panel1->setGeometry(60, 5, 448, 220);
    HTMLStaticText1 = new SafeTextBrowser(Panel1);
    HTMLStaticText1->setObjectName("HTMLStaticText1");
    // Inset 11, 7 in the 448 x 220 box, the browser leaves 11 pixels at the right and 7 at the
    // bottom (11 + 426 = 437; 7 + 206 = 213).
    HTMLStaticText1->setGeometry(11, 7, 426, 206);
    HTMLStaticText1->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    HTMLStaticText1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QFont font("Arial");
    font.setPixelSize(12);
    HTMLStaticText1->setFont(font);
}

QPoint TFormButler::PlaceOn(int screenWidth, int windowWidth) {
    // Clamps screenWidth - windowWidth into 1..100. Example: a 1920-pixel screen and a 529-pixel
    // frame give min(100, 1391) = 100; a frame wider than the screen gives a negative difference
    // and x = 1.
    return {std::max(1, std::min(100, screenWidth - windowWidth)), 400};
}

void TFormButler::ShowHtml(const QString& text) {
    // text_ keeps the bare text without the prefix, so ShowTexts can tell whether any help is
    // shown.
    text_ = text;
    HTMLStaticText1->clear();
    const bool rightToLeft = layoutDirection() == Qt::RightToLeft;
    HTMLStaticText1->setHtml(QString::fromLatin1(rightToLeft ? RightToLeftPrefix : Prefix) + text);
    HTMLStaticText1->verticalScrollBar()->setValue(0);
}

void TFormButler::ShowTexts(const TextSource& source, const QString& text) {
    setWindowTitle(source(TextId::HelpWindowTitle));
    if (isVisible() && !text_.isEmpty()) ShowHtml(text);
}

void TFormButler::ShowVeltrix(const QString& text) {
    ShowHtml(text);
    const QScreen* screen = this->screen();
    // Without a screen the width is taken as 1024. frameGeometry includes the title bar and
    // borders, so the clamp uses the outer width.
    const int screenWidth = screen ? screen->geometry().width() : 1024;
    move(PlaceOn(screenWidth, frameGeometry().width()));
    show();
    raise();
}

QString TFormButler::Html() const {
    return HTMLStaticText1->toHtml();
}

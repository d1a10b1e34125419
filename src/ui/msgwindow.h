#pragma once
// TFormMsg: the message window. "View Text" shows the message as received;
// "View Html" shows msg.eml of the program folder through the safe message view.

#include <QWidget>

#include <array>

#include "ui/textsource.h"

class QLabel;
class QPlainTextEdit;
class QToolButton;
class SafeTextBrowser;
struct DecodedMessage;

class TFormMsg : public QWidget {
    Q_OBJECT
public:
    static constexpr int ClientWidth = 738;
    static constexpr int ClientHeight = 409;

    explicit TFormMsg(const QString& programFolder, QWidget* parent = nullptr);

    QString MessageFile() const;  // msg.eml of the program folder

    // The retrieval session fills the text area with the message as received.
    void SetMessageText(const QByteArray& raw);
    // Shows a stored message in the web view (msg.eml or a backup copy).
    void ShowFile(const QString& path);
    // The message in the web view, from its bytes.
    void ShowMessage(const QByteArray& raw);

    void ImageButton2Click();  // "View Text"
    void ImageButton1Click();  // "View Html"

    // Left of the main window by 100 pixels, kept on the screen.
    void PlaceBeside(const QRect& mainWindow);
    void ShowWaiting();
    void DoneWaiting();
    // The language's texts: the names of the header lines (shown again for the
    // mail on screen) and the text before any mail.
    void ShowTexts(const TextSource& text);

    SafeTextBrowser* html2 = nullptr;
    QPlainTextEdit* Memo = nullptr;
    QToolButton* ImageButton1 = nullptr;
    QToolButton* ImageButton2 = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Waitlabel = nullptr;
    QLabel* MailHeader = nullptr;  // From, Subject and Date of the message shown

protected:
    void keyPressEvent(QKeyEvent* event) override;  // Esc closes the window
    // The captions beside the two image buttons click them too.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ShowHeader(const DecodedMessage& message);
    void ShowHeaderLines();

    QString programFolder_;
    TextSource text_;
    std::array<QString, 3> header_;  // From, Subject and Date of the mail shown
    bool headerShown_ = false;
};

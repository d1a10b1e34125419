#include "ui/helpwindow.h"

#include <QTextBrowser>
#include <QVBoxLayout>

#include "ui/icons.h"

TFormButler::TFormButler(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName("TFormButler");
    resize(420, 220);
    setWindowIcon(Icon("help"));
    text_ = new QTextBrowser(this);
    text_->setOpenLinks(false);
    text_->setStyleSheet(
        "QTextBrowser { background: #fffbe6; border: none; padding: 10px; font-size: 10pt; }");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(text_);
}

void TFormButler::ShowText(const QString& title, const QString& text) {
    setWindowTitle(title);
    text_->setPlainText(text);
    show();
    raise();
}

QString TFormButler::Text() const {
    return text_->toPlainText();
}

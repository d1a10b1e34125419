#pragma once
// TFormButler: the small help window that shows one help text, such as the
// welcome text after the first start.

#include <QWidget>

class QTextBrowser;

class TFormButler : public QWidget {
    Q_OBJECT
public:
    explicit TFormButler(QWidget* parent = nullptr);

    void ShowText(const QString& title, const QString& text);
    QString Text() const;

private:
    QTextBrowser* text_;
};

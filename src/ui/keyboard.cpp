#include "ui/keyboard.h"

#include <algorithm>

#include <QAbstractButton>
#include <QEvent>
#include <QRegularExpression>
#include <QWidget>

namespace {

// A letter the user can type with Alt on the keyboard of the caption's language.
bool Typable(QChar c) {
    if (!c.isLetterOrNumber()) return false;
    switch (c.script()) {
        case QChar::Script_Han:
        case QChar::Script_Hiragana:
        case QChar::Script_Katakana:
        case QChar::Script_Hangul:
            return false;
        case QChar::Script_Common:  // digits, and marks such as the Japanese long vowel "ー"
            return c.unicode() < 128;
        default:
            return true;
    }
}

// The position of the caption's own mark (a single & before a character), or -1.
qsizetype OwnMark(const QString& caption) {
    for (qsizetype i = 0; i + 1 < caption.size(); ++i) {
        if (caption[i] != u'&') continue;
        if (caption[i + 1].isLetterOrNumber()) return i;
        if (caption[i + 1] == u'&') ++i;  // && is a literal &
    }
    return -1;
}

// The first free typable character, preferring those that start a word.
qsizetype FreeLetter(const QString& text, const QSet<QChar>& taken) {
    for (bool wordStartsOnly : {true, false}) {
        for (qsizetype i = 0; i < text.size(); ++i) {
            const bool wordStart = i == 0 || !text[i - 1].isLetterOrNumber();
            if ((wordStart || !wordStartsOnly) && Typable(text[i]) && !taken.contains(text[i].toLower()))
                return i;
        }
    }
    return -1;
}

// Puts the focus on the first control of a panel as it opens.
class FocusOnShow : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show) {
            auto* panel = static_cast<QWidget*>(watched);
            if (!panel->isAncestorOf(panel->window()->focusWidget()))
                if (QWidget* first = panel->property("firstFocus").value<QWidget*>()) first->setFocus(Qt::TabFocusReason);
        }
        return false;
    }
};

// The editor of a combo box, a popup list, a grid's scroll bar: reached
// through the control they belong to, not by Tab of their own.
bool InsideAControl(const QWidget* widget, const QWidget* panel) {
    if (widget->window() != panel->window()) return true;
    for (const QWidget* up = widget->parentWidget(); up && up != panel; up = up->parentWidget())
        if (up->focusPolicy() & Qt::TabFocus) return true;
    return false;
}

}  // namespace

QString WithMnemonic(const QString& caption, const QString& fallback, QSet<QChar>& taken) {
    if (const qsizetype own = OwnMark(caption); own >= 0) {
        taken.insert(caption[own + 1].toLower());
        return caption;
    }
    QString text = caption;
    text.replace(u'&', QStringLiteral("&&"));
    if (const qsizetype at = FreeLetter(text, taken); at >= 0) {
        taken.insert(text[at].toLower());
        return text.insert(at, u'&');
    }
    // No letter of the caption will do: a letter of the English caption, as
    // Japanese programs show it, after the caption's last non-blank; a caption
    // without Latin letters and without an English caption of its own takes
    // the first free letter.
    static const QString alphabet = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ");
    const bool latinCaption =
        std::any_of(text.cbegin(), text.cend(), [](QChar c) { return c.script() == QChar::Script_Latin; });
    const QString latin = FreeLetter(fallback, taken) >= 0 || latinCaption ? fallback : alphabet;
    const qsizetype at = FreeLetter(latin, taken);
    if (at < 0 || text.trimmed().isEmpty()) return text;
    const QChar letter = latin[at].toUpper();
    if (letter.script() != QChar::Script_Latin && !letter.isDigit()) return text;
    taken.insert(letter.toLower());
    qsizetype last = text.size();
    while (last > 0 && text[last - 1].isSpace())
        --last;
    return text.left(last) + QStringLiteral(" (&") + letter + u')' + text.mid(last);
}

QString WithoutMnemonic(const QString& marked) {
    // The letter appended to a caption without one of its own goes with its brackets.
    static const QRegularExpression appended(QStringLiteral(" \\(&[A-Z0-9]\\)"));
    const QString caption = QString(marked).remove(appended);
    QString text;
    text.reserve(caption.size());
    for (qsizetype i = 0; i < caption.size(); ++i) {
        if (caption[i] == u'&' && i + 1 < caption.size()) ++i;
        text += caption[i];
    }
    return text;
}

void GiveMnemonics(const std::vector<QAbstractButton*>& buttons, QSet<QChar>& taken,
                   QString (*fallback)(const QAbstractButton*), const QSet<QChar>& reserved) {
    // Marks the language gave first, so no caption takes a letter another one asked for.
    QSet<QChar> group = reserved;
    for (QAbstractButton* button : buttons)
        if (const qsizetype own = OwnMark(button->text()); own >= 0) {
            taken.insert(button->text()[own + 1].toLower());
            group.insert(button->text()[own + 1].toLower());
        }
    std::vector<QAbstractButton*> without;
    for (QAbstractButton* button : buttons) {
        if (OwnMark(button->text()) >= 0) continue;
        button->setText(WithMnemonic(button->text(), fallback(button), taken));
        if (const qsizetype own = OwnMark(button->text()); own >= 0)
            group.insert(button->text()[own + 1].toLower());
        else
            without.push_back(button);
    }
    // Short captions ("Add") may find every letter taken: they share one with
    // a control outside the group (Alt then moves the focus between the two),
    // never with one of the group or a reserved letter.
    for (QAbstractButton* button : without) {
        button->setText(WithMnemonic(button->text(), fallback(button), group));
        taken.unite(group);
    }
}

void OrderPanelTabs(QWidget* panel) {
    std::vector<QWidget*> chain;
    QWidget* close = nullptr;
    for (QWidget* child : panel->findChildren<QWidget*>()) {
        if (!(child->focusPolicy() & Qt::TabFocus)) continue;
        if (child->focusProxy() || InsideAControl(child, panel)) continue;
        if (child->property("role").toString() == QLatin1String("close"))
            close = child;
        else
            chain.push_back(child);
    }
    if (close) chain.push_back(close);
    if (chain.empty()) return;
    for (std::size_t i = 1; i < chain.size(); ++i)
        QWidget::setTabOrder(chain[i - 1], chain[i]);
    panel->setProperty("firstFocus", QVariant::fromValue(chain.front()));
    panel->installEventFilter(new FocusOnShow(panel));
}

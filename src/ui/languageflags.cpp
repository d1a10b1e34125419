/*
 * Builds the four flag buttons on the window and turns a click on one into a language choice. The
 * constructor lays the buttons out in a row and connects each click to a handler that passes a
 * fixed language code to Select. ShowInstalled is called on its own, not by the constructor. It
 * enables each flag by whether its language is installed and sets its tool-tip. Select checks
 * installation again, then emits NotInstalled without changing anything, or Selected with whether
 * storing the choice succeeded.
 */
#include "ui/languageflags.h"

#include <tuple>

#include "app/veltrix.h"
#include "i18n/languages.h"
#include "ui/uihelpers.h"

LanguageFlags::LanguageFlags(QWidget* window, Veltrix& app) : QObject(window), app_(app) {
    const std::tuple<QToolButton**, const char*, const char*> flags[] = {{&SvButton, "SvButton", "flag-sv"},
                                                                         {&AmButton, "AmButton", "flag-en"},
                                                                         {&FrButton, "FrButton", "flag-fr"},
                                                                         {&ItButton, "ItButton", "flag-it"}};
    // Each flag sits 25 pixels right of the one before it: at 4, 29, 54 and 79.
    int x = 4;
    for (const auto& [button, name, icon] : flags) {
        *button = ImageButton(window, name, icon, x, 622, 24, 20, 18);
        (*button)->setText(" ");
        (*button)->setToolButtonStyle(Qt::ToolButtonIconOnly);
        x += 25;
    }
    connect(SvButton, &QToolButton::clicked, this, &LanguageFlags::SvButtonClick);
    connect(AmButton, &QToolButton::clicked, this, &LanguageFlags::AmButtonClick);
    connect(FrButton, &QToolButton::clicked, this, &LanguageFlags::FrButtonClick);
    connect(ItButton, &QToolButton::clicked, this, &LanguageFlags::ItButtonClick);
}

void LanguageFlags::ShowInstalled() {
    const std::pair<QToolButton*, const char*> flags[] = {
        {SvButton, "sv"}, {AmButton, "en"}, {FrButton, "fr"}, {ItButton, "it"}};
    for (const auto& [button, code] : flags) {
        const bool installed = app_.Languages().IsInstalled(code);
        button->setEnabled(installed);
        const LanguageInfo* info = LanguageByCode(code);
        // The hint is the language's display name, converted from UTF-8 with its explicit size. A
        // language that is not installed gets the not-installed suffix appended.
        button->setToolTip(
            QString::fromUtf8(info->DisplayName.data(), static_cast<qsizetype>(info->DisplayName.size())) +
            (installed ? QString() : NotInstalledSuffix(app_.Languages())));
    }
}

void LanguageFlags::Select(const char* code) {
    // This is checked here too, because the click handlers are public and can be called whatever
    // the button's enabled state.
    if (!app_.Languages().IsInstalled(code)) {
        emit NotInstalled();
        return;
    }
    emit Selected(app_.SelectLanguage(code));
}

void LanguageFlags::SvButtonClick() {
    Select("sv");
}

void LanguageFlags::AmButtonClick() {
    Select("en");
}

void LanguageFlags::FrButtonClick() {
    Select("fr");
}

void LanguageFlags::ItButtonClick() {
    Select("it");
}

#include "ui/webcommands.h"

#include "app/veltrix.h"
#include "ui/displaytext.h"
#include "ui/mainwindow.h"
#include "ui/webimage.h"

WebCommands::WebCommands(TForm1& window, Veltrix& app, QWidget* bar, QWidget* hint)
    : QObject(&window), window_(window), app_(app) {
    const AppState& state = app_.State();
    bases_ = ReadWebBases(state.WebBase, state.WebBaseSv);
    for (const std::string& problem : bases_.Problems)
        window_.ShowStatus(DisplayText(problem));

    // The banner shares the right end of the tool bar with the hint box and
    // steps aside while a hint shows.
    banner_ = new WebImage(bar);
    banner_->move(hint->parentWidget()->geometry().right() + 1 - WebImage::BannerWidth, 0);
    banner_->GiveWayTo(hint);
    connect(banner_, &WebImage::Clicked, this, &WebCommands::OpenLink);
    // Start-up goes on at once; the picture appears when it has arrived.
    banner_->Load(BannerAddress(bases_, app_.CurrentSettings().Language));
}

bool WebCommands::HasUpdatePage() const {
    // Without a web server for the current language there is no update page.
    return !UpdateAddress(bases_, app_.CurrentSettings().Language, app_.State().Version).isEmpty();
}

void WebCommands::OpenLink() {
    Open(LinkAddress(bases_, app_.CurrentSettings().Language));
}

void WebCommands::OpenUpdatePage() {
    window_.HidePanels();
    Open(UpdateAddress(bases_, app_.CurrentSettings().Language, app_.State().Version));
}

void WebCommands::Open(const QUrl& address) {
    if (address.isEmpty()) return;
    if (!window_.OpenUrl(address))
        window_.ShowLanguageStatus([this, address] {
            return window_.LanguageText(TextId::BrowserCouldNotOpen).arg(address.toString());
        });
}

// The maker's web server: the banner at the top of the window and the page
// behind it, and the update page of the File menu. The program fetches only
// the banner picture, in the background; pages open in the user's browser.

#include <QPushButton>

#include "app/appstate.h"
#include "app/veltrix.h"
#include "ui/displaytext.h"
#include "ui/mainwindow.h"
#include "ui/webimage.h"

void TForm1::BuildWebImage() {
    webBases_ = ReadWebBases(state_.WebBase, state_.WebBaseSv);
    for (const std::string& problem : webBases_.Problems)
        ShowStatus(DisplayText(problem));

    // The banner shares the right end of the tool bar with the hint box and
    // steps aside while a hint shows.
    QWidget* bar = HelpPanel->parentWidget();
    WebImage1 = new WebImage(bar);
    WebImage1->move(HelpPanel->geometry().right() + 1 - WebImage::BannerWidth, 0);
    WebImage1->GiveWayTo(Help);
    connect(WebImage1, &WebImage::Clicked, this, &TForm1::WebImage1Click);
    // Start-up goes on at once; the picture appears when it has arrived.
    WebImage1->Load(BannerAddress(webBases_, app_.CurrentSettings().Language));

    connect(GetUpdate, &QPushButton::clicked, this, &TForm1::GetUpdateClick);
    ShowWebCommands();
}

void TForm1::ShowWebCommands() {
    // Without a web server for the current language there is no update page.
    GetUpdate->setEnabled(
        !UpdateAddress(webBases_, app_.CurrentSettings().Language, state_.Version).isEmpty());
}

void TForm1::WebImage1Click() {
    OpenURL(LinkAddress(webBases_, app_.CurrentSettings().Language));
}

void TForm1::GetUpdateClick() {
    HidePanels();
    OpenURL(UpdateAddress(webBases_, app_.CurrentSettings().Language, state_.Version));
}

void TForm1::OpenURL(const QUrl& address) {
    if (address.isEmpty()) return;
    if (!OpenUrl(address))
        ShowLanguageStatus(
            [this, address] { return LanguageText(TextId::BrowserCouldNotOpen).arg(address.toString()); });
}

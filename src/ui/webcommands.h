#pragma once
// The maker's web server: the banner at the right end of the tool bar and the
// page behind it, and the File menu's update page. The program fetches only
// the banner picture, in the background; pages open in the user's browser.

#include <QObject>

#include "web/webaddresses.h"

class QUrl;
class QWidget;
class TForm1;
class Veltrix;
class WebImage;

class WebCommands : public QObject {
    Q_OBJECT
public:
    // The banner goes at the right end of bar, where it steps aside while hint shows.
    WebCommands(TForm1& window, Veltrix& app, QWidget* bar, QWidget* hint);

    // Whether there is an update page for the current language.
    bool HasUpdatePage() const;
    void OpenLink();        // a click on the banner
    void OpenUpdatePage();  // the File menu's "Get Update"

private:
    void Open(const QUrl& address);

    TForm1& window_;
    Veltrix& app_;
    WebBases bases_;
    WebImage* banner_ = nullptr;  // WebImage1
};

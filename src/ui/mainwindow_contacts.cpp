// Contact import: the "Import Addressbook" command of the File menu, the
// address book dialog and the paste panel.

#include <QPlainTextEdit>
#include <QPushButton>

#include "app/veltrix.h"
#include "ui/contactimport.h"
#include "ui/mainwindow.h"

namespace {

// The paste panel sits over the right part of the grids, clear of the dialog,
// which opens over the middle of the window.
constexpr QPoint PastePanelPlace{680, 150};

}  // namespace

void TForm1::BuildContactImport() {
    const ListSet lists = app_.Lists();
    importDialog_ = new TForm3(lists.Friends, this);
    FriendPanel1 = new FriendImportPanel(lists.Friends, this);
    FriendPanel1->move(PastePanelPlace);
    const auto showFailure = [this](const QString& message) { ShowError(message); };
    connect(importDialog_, &TForm3::Failed, this, showFailure);
    connect(FriendPanel1, &FriendImportPanel::Failed, this, showFailure);
    connect(FriendPanel1, &FriendImportPanel::HelpRequested, this, &TForm1::ShowVeltrix);
    FriendPanel1->Text = [this](TextId id) { return LanguageText(id); };
    importDialog_->Text = FriendPanel1->Text;
    connect(importDialog_, &TForm3::Saved, this, [this](int added, int known) {
        ShowLanguageStatus([this, added, known] {
            return LanguageText(TextId::FriendsAdded) + QString::number(added) +
                   LanguageText(TextId::AlreadyFriends) + QString::number(known);
        });
    });
    connect(Import, &QPushButton::clicked, this, &TForm1::ImportAdressbookClick);
}

void TForm1::ImportAdressbookClick() {
    HidePanels();
    if (importDialog_->HasAddressBook()) {
        importDialog_->ShowCentredOn(frameGeometry());
        ShowVeltrix(Row(TextId::AddressBookFound));
    } else {
        ShowVeltrix(Row(TextId::AddressBookMissing));
    }
    // The paste panel is offered either way; only its own close button hides it.
    FriendPanel1->show();
    FriendPanel1->raise();
}

/*
 * Holds the fixed table that binds language file rows to the caption or hint of controls named by
 * window and control. Each binding also carries the text the control shows before any language is
 * applied. RowMap hands out the whole table, and DesignTextOf searches it for one caption.
 * IsInterfaceTextRow names the rows that are read as texts rather than applied to a control.
 */
#include "ui/rowmap.h"

#include "i18n/textids.h"

#include <array>

#include "i18n/languagetable.h"

namespace {

using P = TextProperty;

// The main window's name, shared by most rows.
constexpr std::string_view kMain = "TForm1";
// One hint shared by the five list Save buttons.
constexpr std::string_view kSaveHint = "Save is enabled in edit mode";
// The trailing spaces are part of the design text and come back unchanged from DesignTextOf.
// kSave, kAdd and kDelete are each padded differently.
constexpr std::string_view kSave = "Save             ";
constexpr std::string_view kAdd = "Add                ";
constexpr std::string_view kDelete = "Delete             ";

// Rows must stay written in increasing order, as RowMap promises; nothing here sorts them.
// to_array takes its size from the list. A control may have two rows, as SaveBad does for its hint
// (14) and caption (15). Rows 61 to 67 and 74 are neither bound here nor interface texts.
constexpr auto kRowMap = std::to_array<RowBinding>({
    {1, kMain, "Slogan", P::Caption, "Your mailbox cleaner!"},
    {2, kMain, "Label16", P::Caption, "Spam Level"},
    {3, kMain, "EncartaButton1", P::Caption, "Add  to Good Mails"},
    {4, kMain, "EncartaButton2", P::Caption, "Add to Bad Mails   "},
    {5, kMain, "DelSelButton", P::Caption, "Delete selected     "},
    {6, kMain, "Label26", P::Caption, "Account"},
    {7, kMain, "MailAddress1", P::Caption, "Mail Accounts"},
    {8, kMain, "Friens1", P::Caption, "Friends"},
    {9, kMain, "Spammers1", P::Caption, "Spammers"},
    {10, kMain, "Good1", P::Caption, "Good Words"},
    {11, kMain, "Bad1", P::Caption, "Bad Words"},
    {12, kMain, "Aliases1", P::Caption, "Aliases"},
    {13, kMain, "Label9", P::Caption, " BAD MAILS "},
    {14, kMain, "SaveBad", P::Hint, kSaveHint},
    {15, kMain, "SaveBad", P::Caption, kSave},
    {16, kMain, "AddBad", P::Caption, kAdd},
    {17, kMain, "DeleteBad", P::Caption, kDelete},
    {18, kMain, "Label6", P::Caption, "Edit Bad Words"},
    {19, kMain, "SaveEnemy", P::Hint, kSaveHint},
    {20, kMain, "SaveEnemy", P::Caption, kSave},
    {21, kMain, "AddEnemy", P::Caption, kAdd},
    {22, kMain, "DeleteEnemy", P::Caption, kDelete},
    {23, kMain, "Label13", P::Caption, "Edit Spammers"},
    {24, kMain, "Label8", P::Caption, " GOOD MAILS "},
    {25, kMain, "SaveFriend", P::Hint, kSaveHint},
    {26, kMain, "SaveFriend", P::Caption, kSave},
    {27, kMain, "AddFriend", P::Caption, kAdd},
    {28, kMain, "DeleteFriend", P::Caption, kDelete},
    {29, kMain, "Label15", P::Caption, "Edit Friends"},
    {30, kMain, "SaveGood", P::Hint, kSaveHint},
    {31, kMain, "SaveGood", P::Caption, kSave},
    {32, kMain, "AddGood", P::Caption, kAdd},
    {33, kMain, "DeleteGood", P::Caption, kDelete},
    {34, kMain, "Label12", P::Caption, "Edit Good Words"},
    {35, kMain, "SaveAlias", P::Hint, kSaveHint},
    {36, kMain, "SaveAlias", P::Caption, kSave},
    {37, kMain, "AddAlias", P::Caption, kAdd},
    {38, kMain, "DeleteAlias", P::Caption, kDelete},
    {39, kMain, "Label14", P::Caption, "Edit Alias Addresses"},
    {40, kMain, "SaveButton", P::Caption, kSave},
    {41, kMain, "AddEncartaButton", P::Caption, kAdd},
    {42, kMain, "DeleteEncartaButton", P::Caption, "Delete"},
    {43, kMain, "Label19", P::Caption, "Server"},
    {44, kMain, "Label20", P::Caption, "Email"},
    {45, kMain, "Label21", P::Caption, "Username"},
    {46, kMain, "Label22", P::Caption, "Password"},
    {47, kMain, "Label7", P::Caption, "Port"},
    {48, kMain, "Label18", P::Caption, "Edit Mail Account"},
    {49, kMain, "SaveSettings", P::Caption, "Save Settings"},
    {50, kMain, "Label3", P::Caption, "Ignore bigger"},
    {51, kMain, "Label10", P::Caption, "Save Autodeleted Mails"},
    {52, kMain, "Label1", P::Caption, "Autopilot interval"},
    {53, kMain, "Label23", P::Caption, "Minutes"},
    {54, kMain, "Label25", P::Caption, "Bytes"},
    {55, kMain, "Label17", P::Caption, "Autopilot on at startup"},
    {56, kMain, "Label27", P::Caption, "Ignore mails with more than "},
    {57, kMain, "Label28", P::Caption, "Links"},
    {58, kMain, "Label29", P::Caption, "Ignore mails with more than "},
    {59, kMain, "Label30", P::Caption, "Colors"},
    {60, kMain, "Label24", P::Caption, "Settings"},
    {68, kMain, "File", P::Caption, "File       "},
    {69, kMain, "Edit", P::Caption, "Edit     "},
    {70, kMain, "Settings1", P::Caption, "Settings"},
    {71, kMain, "EncartaButton11", P::Caption, "Help"},
    {72, kMain, "EditButton", P::Caption, "Edit Accounts"},
    // The repaint sets HideHint again from language text 114 or 115.
    {73, kMain, "HideHint", P::Caption, ""},
    {75, kMain, "Import", P::Caption, "Import Addressbook"},
    {76, kMain, "ClearLog1", P::Caption, "Clear Log"},
    {77, kMain, "GetUpdate", P::Caption, "Get Update"},
    {78, kMain, "Exit1", P::Caption, "Exit"},
    {79, kMain, "Label2", P::Caption, " Good"},
    {80, kMain, "Label4", P::Caption, "Bad"},
    {81, kMain, "MoveLabel", P::Caption, "Select From-address and move to Good or Bad list"},
    {82, kMain, "Label5", P::Caption, "Click word or line to edit"},
    {83, kMain, "Properties1", P::Caption, "&Show/Hide"},
    {84, kMain, "Shutdown1", P::Caption, "&Shutdown"},
    {85, kMain, "ImportSave", P::Caption, kSave},
    {86, kMain, "Label32", P::Caption, "From"},
    {87, kMain, "Label36", P::Caption, "Subject"},
    {88, kMain, "Label37", P::Caption, "To   "},
    {89, kMain, "Label38", P::Caption, "Size"},
    {90, kMain, "Label39", P::Caption, "Date"},
    {91, kMain, "Label40", P::Caption, "From"},
    {92, kMain, "Label41", P::Caption, "Subject"},
    {93, kMain, "Label42", P::Caption, "To   "},
    {94, kMain, "Label43", P::Caption, "Size"},
    {95, kMain, "Label44", P::Caption, "Date"},
    {96, kMain, "Label45", P::Caption, "Language"},
    {97, kMain, "Label46", P::Caption, "Check Alias"},
    {98, kMain, "Label48", P::Caption, "Import Mail Contacts"},
    {99, "TForm3", "TForm3", P::Caption, "Import Addressbook"},
    {100, "TForm3", "readbutton", P::Caption, "Read"},
    {101, "TForm3", "selectButton", P::Caption, "Delete selected"},
    {102, "TForm3", "savebutton", P::Caption, "Save"},
    {103, "TForm4", "TForm4", P::Caption, "Form4"},
    {104, "TFormLog", "TFormLog", P::Caption, "Autopilot log"},
    {105, "TFormLog", "Label1", P::Caption, "Autopilot log, click on mail to read."},
    {106, "TFormMsg", "TFormMsg", P::Caption, "Mail Message"},
    {107, "TFormMsg", "Label1", P::Caption, "View Text"},
    {108, "TFormMsg", "Label2", P::Caption, "View Html"},
    {205, kMain, "ConnLabel", P::Caption, "Clean mails"},
    {206, kMain, "DisLabel", P::Caption, "Disconnect"},
    {207, kMain, "UndLabel", P::Caption, "Undelete"},
    {208, kMain, "LogLabel", P::Caption, "View Log"},
    {209, kMain, "BackLabel", P::Caption, "Backup"},
    {210, kMain, "AutoLabel", P::Caption, "Autopilot off"},
});

}  // namespace

// A view of the static table, valid for the whole run.
std::span<const RowBinding> RowMap() {
    return kRowMap;
}

// A linear search on window, control and Caption; Hint rows never match. ("TForm1", "SaveBad")
// gives row 15's kSave. Label1 exists in both TForm1 (row 52) and TFormMsg (row 107), so the
// window decides which. HideHint's empty text looks the same as no binding.
std::string_view DesignTextOf(std::string_view window, std::string_view control) {
    for (const RowBinding& binding : kRowMap)
        if (binding.Window == window && binding.Control == control && binding.Property == P::Caption)
            return binding.DesignText;
    return {};
}

// Row 108 is false, 109 and 204 are true, 205 to 210 are false because they are bound to controls,
// and 211 up to LanguageTable::RowCount inclusive are true. Zero and negative rows are false.
bool IsInterfaceTextRow(int row) {
    return (row >= 109 && row <= 204) || (row >= 211 && row <= LanguageTable::RowCount);
}

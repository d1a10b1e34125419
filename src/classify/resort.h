#pragma once
// Re-sorting the listed mails when the spam level changes: every mail of GOOD
// MAILS and BAD MAILS is collected into the scratch grid, both grids are emptied
// and each mail is judged again at the new level and written back.

#include "classify/classifier.h"
#include "classify/mailgrid.h"

// What the re-sort has to tell the user; the window maps these to its texts.
class ResortReport {
public:
    virtual ~ResortReport() = default;
    // Help text of the new level: language text 109 (level 4) .. 113 (level 0).
    virtual void ShowLevelHelp(int languageText) = 0;
    // The rows of one grid were collected for judging again.
    virtual void ShowRowsCollected(int count) = 0;
    // The re-sort is over: `changedGrid` mails now stand in the other grid.
    virtual void ShowResorted(int /*changedGrid*/) {}
};

// The state the re-sort works on; the application state owns all of it.
struct ResortContext {
    ClassifierSettings& Settings;  // SpamLevel is set here; Resorting is set while it runs
    MailLists& Lists;
    MessageTextSource* Texts;  // whole-text retrievals of mails that reach that stage
    MailSummary& Mail;         // loaded from each scratch row
    int& Reason;
    int& ScanNumber;
    MailGrid& GoodGrid;
    MailGrid& BadGrid;
    MailGrid& TempGrid;
    bool DeletedSome;  // a deletion ran in this connection: no re-sort
    bool Connected;
    bool MailboxIdle;
};

// Level control positions run 0 (mildest, level 4) .. 4 (strictest, level 0).
int SpamLevelAtPosition(int position);
int LevelHelpText(int position);

// The level control moved to position. Returns true when the grids were re-sorted.
bool ResortAtLevel(int position, ResortContext& context, ResortReport& report);

/*
 * Picks the grid hint for a mouse x given in design-size pixels. Later rules override earlier
 * ones: for example, at x 60 when ready, LeftEdge replaces NarrowColumns.
 */
#include "ui/gridhints.h"

TextId GridHintText(GridSide side, int x, const GridHintState& s) {
    const bool ready = s.Connected && s.MailboxIdle;
    TextId text = TextId::None;
    if (!s.Connected)
        text = TextId::GridHintNotConnected;
    else if (!s.MailboxIdle)
        text = TextId::GridHintBusy;
    if (ready && x > 250 && x < 550) text = TextId::GridHintSubject;
    if (ready && x < 100) text = TextId::GridHintNarrowColumns;
    if (ready && x < 75) text = TextId::GridHintLeftEdge;
    if (ready && x > 100 && x < 250) text = TextId::GridHintFrom;
    // On BAD MAILS this applies even when not ready, falling back to BadTo.
    if (side == GridSide::Bad && x > 550 && x < 700)
        text = (ready && s.AliasCheck) ? TextId::GridHintAliasTo : TextId::GridHintBadTo;
    if (ready && x > 750) text = TextId::GridHintSizeAndDate;
    // Past x 75 a cleaned count over 100 outranks every earlier rule, whatever the connection.
    if (x > 75) {
        if (s.CleanedCount > 400)
            text = TextId::GridHintOver400;
        else if (s.CleanedCount > 300)
            text = TextId::GridHintOver300;
        else if (s.CleanedCount > 200)
            text = TextId::GridHintOver200;
        else if (s.CleanedCount > 100)
            text = TextId::GridHintOver100;
    }
    return text;
}

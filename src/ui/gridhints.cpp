#include "ui/gridhints.h"

int GridHintText(GridSide side, int x, const GridHintState& s) {
    const bool ready = s.Connected && s.MailboxIdle;
    int text = 0;
    if (!s.Connected)
        text = 145;
    else if (!s.MailboxIdle)
        text = 146;
    if (ready && x > 250 && x < 550) text = 147;
    if (ready && x < 100) text = 148;
    if (ready && x < 75) text = 204;
    if (ready && x > 100 && x < 250) text = 149;
    if (side == GridSide::Bad && x > 550 && x < 700) text = (ready && s.AliasCheck) ? 150 : 181;
    if (ready && x > 750) text = 151;
    if (x > 75) {
        if (s.CleanedCount > 400)
            text = 202;
        else if (s.CleanedCount > 300)
            text = 201;
        else if (s.CleanedCount > 200)
            text = 200;
        else if (s.CleanedCount > 100)
            text = 199;
    }
    return text;
}

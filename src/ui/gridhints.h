#pragma once
// Which hint the mail grids show for the mouse position: the rules run in a
// fixed order and a later rule that applies replaces an earlier one.

#include "classify/mailgrid.h"
#include "i18n/textids.h"

struct GridHintState {
    bool Connected = false;
    bool MailboxIdle = true;
    bool AliasCheck = false;
    int CleanedCount = 0;
};

// Language text for the hint box, or None when no rule applies (the box
// keeps its text). x is the mouse position in pixels within the grid.
TextId GridHintText(GridSide side, int x, const GridHintState& state);

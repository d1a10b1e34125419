#pragma once
// A clock that stands where the test puts it, so backup names and log rows carry
// a known date: 2026-12-16 13:41:34 unless the test moves it.

#include "mailbox/clock.h"

class FakeClock : public Clock {
public:
    QDateTime now = QDateTime(QDate(2026, 12, 16), QTime(13, 41, 34));
    QDateTime Now() const override { return now; }
};

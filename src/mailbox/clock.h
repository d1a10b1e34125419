#pragma once
// The time source of everything that stamps a date or time (log rows, backup
// names): injected, so tests pick the moment.

#include <QDateTime>

class Clock {
public:
    virtual ~Clock() = default;
    virtual QDateTime Now() const = 0;
};

class SystemClock : public Clock {
public:
    QDateTime Now() const override { return QDateTime::currentDateTime(); }
};

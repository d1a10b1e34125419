#pragma once
// The least one connection needs to read every header: STLS, USER, PASS, STAT,
// then every "TOP n 0" pipelined with a window of commands in flight, and QUIT.
// Blocking sockets, no parsing beyond finding the replies' ends. Prints the
// message count and the header bytes read; returns a process exit code.

#include <QString>

struct TopReaderOptions {
    quint16 port = 0;
    QString user;
    QString password;
    QString CaFile;
    int window = 64;
};

int RunTopReader(const TopReaderOptions& options);

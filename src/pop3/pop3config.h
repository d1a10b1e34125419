#pragma once
// How a POP3 session behaves on the wire: timeouts, the speed floor, reply
// limits and pipelining. The program reads it where it reads its settings and
// passes it in (Pop3Client::SetConfig); the client reads no environment.

#include <QtGlobal>

// Whether the session may pipeline: only when the server says so in CAPA.
enum class Pop3Pipelining {
    Auto,  // pipeline when CAPA lists PIPELINING
    Off,   // always one request at a time
};

// Bounds on what the server may send for one reply, counted in received
// bytes (line ends and stuffing included).
struct Pop3ReplyLimits {
    qint64 MaxReply = 4 * 1024 * 1024;        // any reply but RETR (TOP, LIST, UIDL, ...); TOP: what is kept
    qint64 MaxCapabilities = 64 * 1024;       // the CAPA reply
    qint64 MaxMessage = 256LL * 1024 * 1024;  // RETR without a known size, and the ceiling with one
    qint64 MessageSlack = 64 * 1024;          // RETR with a known size: size + size / 16 + slack
};

// How a session behaves on the wire; the program passes it in (SetConfig), read
// by the next open or request.
struct Pop3Config {
    int TimeoutMs = 15000;  // inactivity: no line from the server for this long ends a request
    // The speed floor: a request fails when fewer than SpeedFloorBytes arrived
    // in the last SpeedFloorMs (0 bytes: no floor).
    qint64 SpeedFloorBytes = 1024;
    int SpeedFloorMs = 30000;
    Pop3ReplyLimits Limits{};
    Pop3Pipelining Pipelining = Pop3Pipelining::Auto;
    // The pipelining window, in bytes rather than requests: at most this many
    // bytes of commands, and of the replies they are expected to bring (RETR:
    // the size LIST gave; TOP: an estimate of a header), on the wire at once;
    // one request always goes. The client reads while it writes, so a window
    // as large as a whole header scan (about 10 bytes of command per mail)
    // cannot deadlock; the reply bound keeps what a failure leaves to read and
    // drop, and what StopBatch still waits for, small.
    qint64 WindowCommandBytes = 512 * 1024;
    qint64 WindowReplyBytes = 256LL * 1024 * 1024;
};

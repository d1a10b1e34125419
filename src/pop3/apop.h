#pragma once
// APOP (RFC 1939, 7): the greeting's timestamp and the digest that proves the
// password without sending it.

#include <QByteArray>
#include <optional>

// The timestamp of a greeting line ("+OK ... <1896.697170952@dbc.mtview.ca.us>"):
// one "<...>" holding an "@", printable ASCII without blanks, at most 256
// octets. Nothing when the greeting has none, or more than one, or a damaged one.
std::optional<QByteArray> ApopTimestamp(const QByteArray& greeting);

// The lower-case hex MD5 of timestamp and password.
QByteArray ApopDigest(const QByteArray& timestamp, const QByteArray& password);

// The APOP command line (no CR LF); nothing when the user name cannot be sent
// in it (empty, or holding a blank or a control character).
std::optional<QByteArray> ApopCommand(const QByteArray& userName, const QByteArray& timestamp,
                                      const QByteArray& password);

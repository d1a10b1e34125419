#pragma once
// Mails for the tests' servers and grids.
//
// TestMail builds the bytes of a mail, header lines in this order:
//   [lead lines]  From  To  Subject  [Message-ID]  Date  [trail lines]  empty line  body
// The header scan treats the first line specially (a TOP reply may carry an
// envelope line there), so where that matters a test leads with a Received or
// Return-Path line.

#include <QByteArray>

#include "classify/mailsummary.h"

class TestMail {
public:
    TestMail(QByteArray from, QByteArray subject);

    TestMail& To(QByteArray to);
    TestMail& Date(QByteArray date);
    TestMail& Body(QByteArray body);
    TestMail& MessageId(QByteArray id);  // the value, angle brackets included
    TestMail& Lead(QByteArray lines);    // whole header lines, each ending in CR LF
    TestMail& Trail(QByteArray lines);   // whole header lines, each ending in CR LF

    QByteArray Bytes() const;
    operator QByteArray() const { return Bytes(); }

private:
    QByteArray from_;
    QByteArray subject_;
    QByteArray to_ = "me@example.org";
    QByteArray date_ = "Mon, 14 Dec 2026 13:41:34 +0000";
    QByteArray body_ = "Hello.\r\n";
    QByteArray messageId_;
    QByteArray lead_;
    QByteArray trail_;
};

// The common mail: From, To, Subject, Date and a body.
QByteArray Mail(const QByteArray& from, const QByteArray& subject, const QByteArray& body = "Hello.\r\n");

// The same mail as it arrives through a relay: a Received line first, then
// `extra` header lines, then From.
QByteArray RelayedMail(const QByteArray& from, const QByteArray& subject, const QByteArray& body = "Hello.\r\n",
                       const QByteArray& extra = {});

// A mail as a server delivers it: a Return-Path line first, a Message-ID made
// from the subject, `extra` header lines after the Date.
QByteArray DeliveredMail(const QByteArray& from, const QByteArray& subject, const QByteArray& body = "Hello.\r\n",
                         const QByteArray& extra = {}, const QByteArray& to = "me@example.org");

// The summary of a mail the header scan could have made: number, size,
// " Sender <n>", " Subject <n>", "<id<n>@x>" and the date 2026-12-14.
MailSummary SampleSummary(int number, int size = 2048);

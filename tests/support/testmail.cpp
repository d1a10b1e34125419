/*
 * Builds test mail bytes with a chainable builder and a few one-call shortcuts. TestMail keeps one
 * field per header part, with defaults set in the class. Bytes() assembles them in a fixed order,
 * and the conversion operator lets a builder chain be returned as a QByteArray. The shortcuts
 * differ only in which lead, trail, To and Message-ID parts they add. SampleSummary fills a
 * MailSummary directly, without any mail bytes.
 */
#include "support/testmail.h"

#include <string>
#include <utility>

TestMail::TestMail(QByteArray from, QByteArray subject) : from_(std::move(from)), subject_(std::move(subject)) {}

TestMail& TestMail::To(QByteArray to) {
    to_ = std::move(to);
    return *this;
}

TestMail& TestMail::Date(QByteArray date) {
    date_ = std::move(date);
    return *this;
}

TestMail& TestMail::Body(QByteArray body) {
    body_ = std::move(body);
    return *this;
}

TestMail& TestMail::MessageId(QByteArray id) {
    messageId_ = std::move(id);
    return *this;
}

// Lead() and Trail() append, so repeated calls add more lines. The setters above replace their
// value.
TestMail& TestMail::Lead(QByteArray lines) {
    lead_ += lines;
    return *this;
}

TestMail& TestMail::Trail(QByteArray lines) {
    trail_ += lines;
    return *this;
}

QByteArray TestMail::Bytes() const {
    QByteArray mail = lead_;
    mail += "From: " + from_ + "\r\nTo: " + to_ + "\r\nSubject: " + subject_ + "\r\n";
    // The Message-ID header is written only when one was set.
    if (!messageId_.isEmpty()) mail += "Message-ID: " + messageId_ + "\r\n";
    // The caller's trail lines come before the empty line that ends the header, so they must end
    // in CR LF themselves.
    mail += "Date: " + date_ + "\r\n" + trail_ + "\r\n" + body_;
    return mail;
}

QByteArray Mail(const QByteArray& from, const QByteArray& subject, const QByteArray& body) {
    // The implicit conversion operator turns the builder into the mail's bytes.
    return TestMail(from, subject).Body(body);
}

QByteArray RelayedMail(const QByteArray& from, const QByteArray& subject, const QByteArray& body,
                       const QByteArray& extra) {
    return TestMail(from, subject).Lead("Received: from relay.example by mx.example\r\n" + extra).Body(body);
}

QByteArray DeliveredMail(const QByteArray& from, const QByteArray& subject, const QByteArray& body,
                         const QByteArray& extra, const QByteArray& to) {
    return TestMail(from, subject)
        .Lead("Return-Path: <x@y>\r\n")
        .To(to)
        .MessageId("<" + subject.toHex().left(24) + "@test>")
        .Trail(extra)
        .Body(body);
}

MailSummary SampleSummary(int number, int size) {
    const std::string n = std::to_string(number);
    MailSummary mail;
    mail.MailNumber = number;
    mail.MailSize = size;
    // From and Subject begin with a space, and tests compare against that exact text.
    mail.MailFrom = " Sender " + n;
    mail.MailTo = "me@example.org";
    mail.MailSubject = " Subject " + n;
    mail.MailId = "<id" + n + "@x>";
    mail.MailDate = "2026-12-14";
    return mail;
}

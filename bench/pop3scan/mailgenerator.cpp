/*
 * Builds synthetic mails from one Mersenne Twister: Next draws a header size and a body size,
 * Header builds fixed header fields and then adds Received blocks until that size is reached, and
 * Body repeats one random line. Every random choice goes through Between, so the same seed and the
 * same sequence of Next calls give the same mails byte for byte.
 */
#include "mailgenerator.h"

namespace {

const char* const Senders[] = {"news@shop.example",    "friend@mail.example",   "noreply@bank.example",
                               "team@project.example", "offers@travel.example", "club@choir.example"};
const char* const Subjects[] = {"Your weekly digest",     "Re: plans for Saturday", "Statement available",
                                "Minutes of the meeting", "Last chance: 40% off",   "Rehearsal moved"};

}  // namespace

// Each letter is one draw of 0 to 25 added to 'a', so words hold only lowercase ASCII letters.
QByteArray MailGenerator::Word(int length) {
    QByteArray word;
    for (int i = 0; i < length; ++i)
        word += char('a' + Between(0, 25));
    return word;
}

QByteArray MailGenerator::Header(int number, int targetBytes) {
    const QByteArray from = Senders[Between(0, 5)];
    QByteArray top = "Return-Path: <" + from + ">\r\nDelivered-To: tester@example.invalid\r\n";
    QByteArray rest =
        "DKIM-Signature: v=1; a=rsa-sha256; c=relaxed/relaxed; d=" + from.mid(from.indexOf('@') + 1) +
        "; s=s1;\r\n\th=from:to:subject:date:message-id; bh=" + Word(43) + "=;\r\n\tb=" + Word(70) +
        "\r\n\t" + Word(70) + "\r\n\t" + Word(60) + "==\r\n" + "From: " + Word(6) + " <" + from + ">\r\n" +
        "To: tester@example.invalid\r\n" + "Subject: " + Subjects[Between(0, 5)] + " " +
        QByteArray::number(number) + "\r\n" + "Date: Wed, 16 Dec 2026 " +
        QByteArray::number(Between(10, 23)) + ":" + QByteArray::number(Between(10, 59)) + ":07 +0100\r\n" +
        "Message-ID: <" + Word(24) + "@" + from.mid(from.indexOf('@') + 1) + ">\r\n" +
        "MIME-Version: 1.0\r\n" + "Content-Type: text/plain; charset=utf-8\r\n" +
        "Content-Transfer-Encoding: 8bit\r\n" + "List-Unsubscribe: <https://" +
        from.mid(from.indexOf('@') + 1) + "/u/" + Word(32) + ">\r\n" + "X-Mailer: Generator " +
        QByteArray::number(Between(1, 9)) + "\r\n\r\n";
    // The relays' Received lines fill the header up to its size.
    int hop = 0;
    // The test runs before each block is added, so the header overshoots targetBytes by up to one
    // Received block; if the fixed part alone already exceeds the target, no Received line is
    // added.
    while (top.size() + rest.size() < targetBytes) {
        const QByteArray relay = "mx" + QByteArray::number(++hop) + "." + Word(8) + ".example";
        top += "Received: from " + relay + " (" + relay + " [192.0.2." + QByteArray::number(Between(1, 254)) +
               "])\r\n\tby mail.example.invalid with ESMTPS id " + Word(16) +
               "\r\n\tfor <tester@example.invalid>; Wed, 16 Dec 2026 10:0" +
               QByteArray::number(Between(0, 9)) + ":00 +0100\r\n";
    }
    // The Received blocks go first, above the DKIM, From and Subject fields.
    return top + rest;
}

QByteArray MailGenerator::Body(int bytes) {
    QByteArray body;
    // The extra 80 bytes cover the overshoot of the last line, which is at most 73 bytes.
    body.reserve(bytes + 80);
    // One 74-byte line is reused, so the size rounds up to a multiple of 74: 2048 asked gives 28
    // lines, 2072 bytes.
    const QByteArray line = Word(72) + "\r\n";
    while (body.size() < bytes)
        body += line;
    return body;
}

QByteArray MailGenerator::Next(int number) {
    const int header = Between(1024, 4096);
    // 80 % of a few KB, 19.5 % up to a few hundred KB, 0.5 % of 1 to 4 MB.
    const int kind = Between(0, 999);
    int body = 0;
    // Kind 0 to 799 is 800 of 1000 draws, 800 to 994 is 195 and 995 to 999 is 5.
    if (kind < 800)
        body = Between(2, 20) * 1024;
    else if (kind < 995)
        body = Between(20, 300) * 1024;
    else
        body = Between(1024, 4096) * 1024;
    return Header(number, header) + Body(body);
}

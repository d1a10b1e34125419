// The message window's header lines on arbitrary header values: the input is
// cut at NUL bytes into the raw values of From, Subject and Date (encoded
// words, charsets, folding, broken addresses and dates), put into a small
// mail and decoded. Checked: each line the window shows is printable and
// bounded, whatever the value held.
#include "mime/mimemessage.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

void CheckShown(const QString& line) {
    if (line.size() > 503) std::abort();  // 500 characters and "..."
    for (const QChar c : line)
        if (!c.isPrint()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QList<QByteArray> values =
        QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)).split('\0');
    QByteArray mail;
    const char* const names[] = {"From: ", "Subject: ", "Date: "};
    for (int i = 0; i < 3 && i < values.size(); ++i)
        mail += names[i] + values.at(i) + "\r\n";
    mail += "Content-Type: text/plain\r\n\r\nbody\r\n";

    const DecodedMessage message = DecodeMessage(mail);
    CheckShown(message.From);
    CheckShown(message.Subject);
    CheckShown(message.Date);
    return 0;
}

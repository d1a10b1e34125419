// The message view's decoding on arbitrary mails: GMime's parse and decode into
// the HTML or text the view shows, its inline parts, and the HTML preparation.
#include "mime/mimemessage.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray raw(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const DecodedMessage message = DecodeMessage(raw);
    if (message.IsHtml) (void)ViewableHtml(message.Body);
    return 0;
}

#pragma once
// Reads the reply to the request at the pipeline's head, line by line: the
// status line (parsed strictly), then a multi-line reply's data up to its "."
// (TOP and RETR-for-a-header keep the header, RETR every unstuffed line, LIST
// and UIDL a listing that stands whole or fails), and counts the reply's bytes
// against its limit. It sends nothing, emits nothing and knows no connection:
// Pop3Batch hands it the lines and acts on what it says.

#include <QByteArray>
#include <QString>

#include <optional>

#include "pop3/pop3client.h"
#include "pop3/pop3config.h"
#include "pop3/pop3protocol.h"

class Pop3ReplyReader {
public:
    using Reply = Pop3Client::Reply;

    // The limits are read on every count, so a new config takes effect at once.
    explicit Pop3ReplyReader(const Pop3Config& config) : config_(config) {}

    // A new reply begins. messageCount (from STAT, 0 when unknown) bounds the
    // numbers of a listing and the bytes it may bring.
    void Start(const Pop3Request& request, int messageCount);
    const Reply& Current() const { return current_; }
    bool InData() const { return inData_; }  // between a multi-line reply's "+OK" and its "."
    void EndData() { inData_ = false; }

    // The status line, text being how it is shown. The reply when it is
    // complete (a refusal, a number that does not parse, a one-line answer);
    // nothing when data lines follow.
    std::optional<Reply> ReadStatus(const QByteArray& line, const QString& text);
    // A data line; true at the "." that ends the reply.
    bool ReadData(const QByteArray& line);

    // Counts bytes of the reply against its limit: nothing while the reply
    // stands, else the limit they passed. A TOP reply over its limit keeps the
    // header lines read so far and drops the rest up to its "." (marked
    // truncated), so one huge header costs its own mail and not the scan; up
    // to MaxMessage, like any reply.
    std::optional<qint64> Count(qint64 bytes);

    // A header line over the line limit inside a TOP reply (or a RETR read for
    // its header) is dropped and the reply marked truncated; false when the
    // reply under way is not one whose lines may be skipped.
    bool StartSkip();
    bool IsSkipping() const { return skippingLine_; }
    void EndSkip() { skippingLine_ = false; }

private:
    qint64 Limit() const;
    qint64 MessageLimit() const;
    void EndListing();

    const Pop3Config& config_;
    Reply current_;
    int messageCount_ = 0;
    bool inData_ = false;
    bool skippingLine_ = false;  // dropping the rest of an over-long header line
    bool overLimit_ = false;     // dropping the lines of a TOP reply past its limit
    bool headerEnded_ = false;   // a RETR read for its header passed the blank line: the body is dropped
    qint64 replyBytes_ = 0;
    std::optional<Pop3ListingReader> listing_;  // the LIST or UIDL listing under way
};

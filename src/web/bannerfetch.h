#pragma once
// The banner picture, fetched in the background so that start-up never waits
// for the network: one GET over HTTPS (plain HTTP only to this computer), a
// bound on time and size, redirects only within the same scheme, host and port
// and only a few, no cookies, no cache. The picture's bytes are handed over
// as they came; decoding the first frame of the GIF is the window's business.
//
// The request is our own small HTTP/1.0 exchange on a socket rather than a
// general HTTP client, so that every bound really ends it: at the header cap,
// the byte cap, a declared length over that cap and the time limit the
// connection is closed at once and nothing more is read.

#include <QByteArray>
#include <QObject>
#include <QTimer>
#include <QUrl>

#include <chrono>

class QSslSocket;

struct BannerLimits {
    std::chrono::milliseconds Timeout{8000};  // the whole fetch, redirects included
    qint64 MaxBytes = 256 * 1024;
    qint64 MaxHeaderBytes = 16 * 1024;  // status line and header fields of one answer
    int MaxRedirects = 3;
};

enum class BannerStart {
    Started,    // Finished() follows
    NoAddress,  // empty address: no web, nothing fetched
    Refused,    // not an address this program may fetch from; nothing sent
    Busy,       // a fetch is under way
};

enum class BannerOutcome {
    None,     // nothing finished yet
    Fetched,  // Picture() holds a GIF
    TimedOut,
    TooLarge,  // the picture, its declared length or the answer's header is over its cap
    NotAGif,
    HttpError,     // an answer other than 200
    BadRedirect,   // to another scheme, host or port, or too many
    NetworkError,  // no connection, TLS failure, ...
};

class BannerFetch : public QObject {
    Q_OBJECT
public:
    explicit BannerFetch(BannerLimits limits = {}, QObject* parent = nullptr);
    ~BannerFetch() override;

    // Starts fetching `address` unless a fetch is under way. Returns at once.
    BannerStart Start(const QUrl& address);
    bool Busy() const { return socket_ != nullptr; }

    // The result of the last fetch, valid once Finished() was emitted.
    BannerOutcome Outcome() const { return outcome_; }
    const QByteArray& Picture() const { return picture_; }

signals:
    void Finished();

private:
    void Connect(const QUrl& address);
    void SendRequest();
    void OnReadyRead();
    // The header is complete: follow a redirect, refuse, or go on with the body.
    void TakeHeader(const QByteArray& header);
    void Redirect(const QByteArray& location);
    void OnClosed();
    void DropSocket();
    void End(BannerOutcome outcome);

    BannerLimits limits_;
    QSslSocket* socket_ = nullptr;
    QUrl address_;  // of the current request
    int redirects_ = 0;
    QTimer deadline_;
    QByteArray header_;  // what arrived before the body
    bool inBody_ = false;
    qint64 length_ = -1;  // Content-Length; -1: the body ends when the connection does
    BannerOutcome outcome_ = BannerOutcome::None;
    QByteArray picture_;
};

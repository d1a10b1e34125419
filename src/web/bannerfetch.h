#pragma once
// The banner picture, fetched in the background so that start-up never waits
// for the network: one GET over HTTPS (plain HTTP only to this computer), a
// bound on time and size, redirects only within the same scheme, host and port
// and only a few, no cookies, no cache. The picture's bytes are handed over
// as they came; decoding the first frame of the GIF is the window's business.

#include <QByteArray>
#include <QObject>
#include <QTimer>
#include <QUrl>

#include <chrono>

class QNetworkAccessManager;
class QNetworkReply;

struct BannerLimits {
    std::chrono::milliseconds Timeout{8000};  // the whole fetch, redirects included
    qint64 MaxBytes = 256 * 1024;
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
    TooLarge,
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
    bool Busy() const { return reply_ != nullptr; }

    // The result of the last fetch, valid once Finished() was emitted.
    BannerOutcome Outcome() const { return outcome_; }
    const QByteArray& Picture() const { return picture_; }

signals:
    void Finished();

private:
    void OnMetaData();
    void OnReadyRead();
    void OnFinished();
    void End(BannerOutcome outcome);

    BannerLimits limits_;
    QNetworkAccessManager* manager_;
    QNetworkReply* reply_ = nullptr;
    QTimer deadline_;
    BannerOutcome outcome_ = BannerOutcome::None;
    QByteArray picture_;
};

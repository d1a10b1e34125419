#include "web/bannerfetch.h"

#include "web/webaddresses.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace {
bool IsGif(const QByteArray& bytes) {
    return bytes.startsWith("GIF87a") || bytes.startsWith("GIF89a");
}
}  // namespace

BannerFetch::BannerFetch(BannerLimits limits, QObject* parent)
    : QObject(parent), limits_(limits), manager_(new QNetworkAccessManager(this)) {
    deadline_.setSingleShot(true);
    connect(&deadline_, &QTimer::timeout, this, [this] { End(BannerOutcome::TimedOut); });
}

BannerFetch::~BannerFetch() {
    if (reply_) {
        reply_->disconnect(this);
        reply_->abort();
    }
}

BannerStart BannerFetch::Start(const QUrl& address) {
    if (reply_) return BannerStart::Busy;
    if (address.isEmpty()) return BannerStart::NoAddress;
    if (!IsAllowedWebAddress(address)) return BannerStart::Refused;

    outcome_ = BannerOutcome::None;
    picture_.clear();
    QNetworkRequest request(address);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    request.setMaximumRedirectsAllowed(limits_.MaxRedirects);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setRawHeader("Accept-Encoding", "identity");  // the size bound counts the bytes we keep
    request.setTransferTimeout(static_cast<int>(limits_.Timeout.count()));

    reply_ = manager_->get(request);
    connect(reply_, &QNetworkReply::metaDataChanged, this, &BannerFetch::OnMetaData);
    connect(reply_, &QNetworkReply::readyRead, this, &BannerFetch::OnReadyRead);
    connect(reply_, &QNetworkReply::finished, this, &BannerFetch::OnFinished);
    deadline_.start(limits_.Timeout);
    return BannerStart::Started;
}

void BannerFetch::OnMetaData() {
    const QVariant length = reply_->header(QNetworkRequest::ContentLengthHeader);
    if (length.isValid() && length.toLongLong() > limits_.MaxBytes) End(BannerOutcome::TooLarge);
}

void BannerFetch::OnReadyRead() {
    picture_ += reply_->read(limits_.MaxBytes + 1 - picture_.size());
    if (picture_.size() > limits_.MaxBytes) End(BannerOutcome::TooLarge);
}

void BannerFetch::OnFinished() {
    switch (reply_->error()) {
        case QNetworkReply::NoError:
            break;
        case QNetworkReply::InsecureRedirectError:
        case QNetworkReply::TooManyRedirectsError:
            return End(BannerOutcome::BadRedirect);
        case QNetworkReply::OperationCanceledError:
        case QNetworkReply::TimeoutError:
            return End(BannerOutcome::TimedOut);
        default:
            return End(reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid()
                           ? BannerOutcome::HttpError
                           : BannerOutcome::NetworkError);
    }
    OnReadyRead();
    if (!reply_) return;  // too large
    if (reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200)
        return End(BannerOutcome::HttpError);
    End(IsGif(picture_) ? BannerOutcome::Fetched : BannerOutcome::NotAGif);
}

// Ends the fetch once: the reply is dropped (aborted when still running) and
// Finished() reports the outcome.
void BannerFetch::End(BannerOutcome outcome) {
    if (!reply_) return;
    deadline_.stop();
    QNetworkReply* reply = reply_;
    reply_ = nullptr;
    reply->disconnect(this);
    reply->abort();
    reply->deleteLater();
    outcome_ = outcome;
    if (outcome != BannerOutcome::Fetched) picture_.clear();
    emit Finished();
}

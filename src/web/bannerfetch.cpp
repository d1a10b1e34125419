/*
 * Runs one banner download as a small state machine on a single socket. Start checks the address
 * and starts the overall deadline, Connect opens a plain or TLS connection, and SendRequest writes
 * the GET once the connection is up. OnReadyRead collects the header and then the body under the
 * byte caps. TakeHeader either redirects (dropping the socket and connecting anew), ends the
 * fetch, or fixes the expected length. Every path leads to End, which acts once per fetch because
 * DropSocket clears socket_ first.
 */
#include "web/bannerfetch.h"

#include "web/webaddresses.h"

#include <QSslSocket>

#include <optional>

namespace {

bool IsGif(const QByteArray& bytes) {
    return bytes.startsWith("GIF87a") || bytes.startsWith("GIF89a");
}

int DefaultPort(const QUrl& address) {
    return address.scheme() == QLatin1String("https") ? 443 : 80;
}

bool SameOrigin(const QUrl& a, const QUrl& b) {
    return a.scheme() == b.scheme() && a.host() == b.host() &&
           a.port(DefaultPort(a)) == b.port(DefaultPort(b));
}

// A decimal number of at most 18 digits, nothing else.
std::optional<qint64> Decimal(const QByteArray& text) {
    // A limit of 18 digits keeps the loop below the qint64 limit: 999999999999999999 is under
    // 9.22e18. Signs, blanks and an empty text are refused.
    if (text.isEmpty() || text.size() > 18) return std::nullopt;
    qint64 value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

struct Answer {
    int Status = 0;
    std::optional<qint64> Length;
    QByteArray Location;
};

// "HTTP/1.x NNN reason" and the header fields; nothing when it is no HTTP answer.
std::optional<Answer> ParseHeader(const QByteArray& header) {
    const QList<QByteArray> lines = header.split('\n');
    const QByteArray status = lines.first().trimmed();
    // The status line must read "HTTP/1.x", then a blank at index 8, then three digits at 9 to 11,
    // then either the end or a blank. "HTTP/1.1 200 OK" and "HTTP/1.0 302" pass; "HTTP/1.1 2000"
    // fails because index 12 is a digit.
    if (!status.startsWith("HTTP/1.") || status.size() < 12 || status[8] != ' ') return std::nullopt;
    const auto code = Decimal(status.mid(9, 3));
    if (!code || (status.size() > 12 && status[12] != ' ')) return std::nullopt;
    Answer answer;
    answer.Status = static_cast<int>(*code);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon <= 0) continue;
        const QByteArray name = lines[i].left(colon).trimmed().toLower();
        const QByteArray value = lines[i].mid(colon + 1).trimmed();
        if (name == "content-length") {
            const auto length = Decimal(value);
            // Repeated Content-Length fields must agree; two different lengths make the whole
            // answer unusable.
            if (!length || (answer.Length && *answer.Length != *length)) return std::nullopt;
            answer.Length = length;
        } else if (name == "location") {
            answer.Location = value;
        }
    }
    return answer;
}

}  // namespace

BannerFetch::BannerFetch(BannerLimits limits, QObject* parent) : QObject(parent), limits_(limits) {
    deadline_.setSingleShot(true);
    connect(&deadline_, &QTimer::timeout, this, [this] { End(BannerOutcome::TimedOut); });
}

BannerFetch::~BannerFetch() {
    DropSocket();
}

BannerStart BannerFetch::Start(const QUrl& address) {
    if (socket_) return BannerStart::Busy;
    if (address.isEmpty()) return BannerStart::NoAddress;
    if (!IsAllowedWebAddress(address)) return BannerStart::Refused;

    outcome_ = BannerOutcome::None;
    redirects_ = 0;
    deadline_.start(limits_.Timeout);
    Connect(address);
    return BannerStart::Started;
}

void BannerFetch::Connect(const QUrl& address) {
    address_ = address;
    header_.clear();
    inBody_ = false;
    length_ = -1;
    picture_.clear();
    socket_ = new QSslSocket(this);
    socket_->setReadBufferSize(64 * 1024);  // the socket reads no further ahead than this
    connect(socket_, &QSslSocket::readyRead, this, &BannerFetch::OnReadyRead);
    connect(socket_, &QSslSocket::disconnected, this, &BannerFetch::OnClosed);
    // A server closing the connection is the normal end of an HTTP/1.0 body, so that error goes to
    // OnClosed, like the disconnected signal. Every other socket error ends the fetch.
    connect(socket_, &QSslSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        if (error == QAbstractSocket::RemoteHostClosedError) return OnClosed();
        End(BannerOutcome::NetworkError);
    });
    const quint16 port = static_cast<quint16>(address.port(DefaultPort(address)));
    if (address.scheme() == QLatin1String("https")) {
        connect(socket_, &QSslSocket::encrypted, this, &BannerFetch::SendRequest);
        socket_->connectToHostEncrypted(address.host(), port);
    } else {
        connect(socket_, &QSslSocket::connected, this, &BannerFetch::SendRequest);
        socket_->connectToHost(address.host(), port);
    }
}

// HTTP/1.0 with "Connection: close": the answer is never chunked, and its end
// is its declared length or the end of the connection.
void BannerFetch::SendRequest() {
    QByteArray path = address_.path(QUrl::FullyEncoded).toLatin1();
    if (path.isEmpty()) path = "/";
    if (address_.hasQuery()) path += "?" + address_.query(QUrl::FullyEncoded).toLatin1();
    QByteArray host = address_.host(QUrl::FullyEncoded).toLatin1();
    if (host.contains(':')) host = "[" + host + "]";
    if (address_.port() != -1) host += ":" + QByteArray::number(address_.port());
    socket_->write("GET " + path + " HTTP/1.0\r\nHost: " + host +
                   "\r\nAccept: image/gif\r\nAccept-Encoding: identity\r\nConnection: close\r\n\r\n");
}

void BannerFetch::OnReadyRead() {
    while (socket_ && socket_->bytesAvailable() > 0) {
        if (inBody_) {
            // Reading at most one byte past MaxBytes is enough to tell that the cap is passed,
            // without taking in more.
            picture_ += socket_->read(limits_.MaxBytes + 1 - picture_.size());
            if (picture_.size() > limits_.MaxBytes) return End(BannerOutcome::TooLarge);
            if (length_ >= 0 && picture_.size() >= length_) return OnClosed();
            continue;
        }
        // The extra 4 bytes of room let a header of exactly the cap still carry its blank line.
        // With the default cap of 16384, up to 16388 bytes are buffered, and TooLarge follows only
        // when no terminator is among them and more than 16384 bytes are held.
        header_ += socket_->read(limits_.MaxHeaderBytes + 4 - header_.size());
        const qsizetype end = header_.indexOf("\r\n\r\n");
        if (end < 0) {
            if (header_.size() > limits_.MaxHeaderBytes) return End(BannerOutcome::TooLarge);
            continue;
        }
        // inBody_ is set before TakeHeader because a redirect's Connect resets it to false, and
        // that is how the check below tells a redirect apart from a body.
        inBody_ = true;
        // Bytes that came in the same read after the blank line already belong to the body.
        picture_ = header_.mid(end + 4);
        TakeHeader(header_.left(end));
        if (!socket_ || !inBody_) return;  // ended, or redirected to a new request
        if (picture_.size() > limits_.MaxBytes) return End(BannerOutcome::TooLarge);
        if (length_ >= 0 && picture_.size() >= length_) return OnClosed();
    }
}

void BannerFetch::TakeHeader(const QByteArray& header) {
    const std::optional<Answer> answer = ParseHeader(header);
    if (!answer) return End(BannerOutcome::NetworkError);
    if (answer->Status == 301 || answer->Status == 302 || answer->Status == 303 || answer->Status == 307 ||
        answer->Status == 308)
        return Redirect(answer->Location);
    if (answer->Status != 200) return End(BannerOutcome::HttpError);
    if (answer->Length && *answer->Length > limits_.MaxBytes) return End(BannerOutcome::TooLarge);
    length_ = answer->Length.value_or(-1);
}

void BannerFetch::Redirect(const QByteArray& location) {
    // A relative Location resolves against the current address. An empty one would resolve to the
    // current address itself, so it is refused explicitly.
    const QUrl target = address_.resolved(QUrl::fromEncoded(location, QUrl::StrictMode));
    if (location.isEmpty() || !target.isValid()) return End(BannerOutcome::HttpError);
    // With the default MaxRedirects of 3, redirects are followed while redirects_ is 0, 1 or 2,
    // and a fourth ends the fetch. The deadline keeps running across them.
    if (!SameOrigin(address_, target) || redirects_ >= limits_.MaxRedirects)
        return End(BannerOutcome::BadRedirect);
    ++redirects_;
    DropSocket();
    Connect(target);
}

// The server closed the connection, or the declared length has arrived.
void BannerFetch::OnClosed() {
    if (!socket_) return;
    // Bytes still buffered are read first, unless the declared length is already complete.
    if (socket_->bytesAvailable() > 0 && (!inBody_ || length_ < 0 || picture_.size() < length_)) {
        OnReadyRead();  // what came before the close
        if (!socket_) return;
    }
    if (!inBody_ || (length_ >= 0 && picture_.size() < length_)) return End(BannerOutcome::NetworkError);
    // A body that ran past the declared length is cut back to it.
    picture_.truncate(length_ >= 0 ? length_ : picture_.size());
    End(IsGif(picture_) ? BannerOutcome::Fetched : BannerOutcome::NotAGif);
}

// Closes the connection at once; nothing more is read from it.
void BannerFetch::DropSocket() {
    if (!socket_) return;
    QSslSocket* socket = socket_;
    socket_ = nullptr;
    // The signals are disconnected before abort so that the abort's own disconnected or error
    // signal cannot re-enter OnClosed or End. deleteLater is used because this may run inside one
    // of the socket's own handlers.
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
}

// Ends the fetch once: the connection is closed and Finished() reports the outcome.
void BannerFetch::End(BannerOutcome outcome) {
    if (!socket_) return;
    deadline_.stop();
    DropSocket();
    outcome_ = outcome;
    // Only a fetched GIF keeps its bytes; every other outcome leaves Picture() empty.
    if (outcome != BannerOutcome::Fetched) picture_.clear();
    emit Finished();
}

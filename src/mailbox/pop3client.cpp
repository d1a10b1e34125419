/*
 * Runs a POP3 client as a state machine driven by socket signals: each request stores its step in
 * m_step, restarts the inactivity timer and sends one command. onReadyRead splits incoming bytes
 * into lines, and handleLine passes them to the status or data handler according to m_step and
 * m_inData. finish ends every request by setting the step back to Idle and emitting requestDone.
 * open moves through connect, greeting, CAPA, an optional STLS handshake with a second CAPA, then
 * USER and PASS. The waiting variants wrap these calls in a nested event loop that quits on
 * requestDone, and dropConnection with resetSocket is the one path that tears down the socket and
 * the session flags.
 */
#include "mailbox/pop3client.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QHostAddress>
#include <QPointer>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslSocket>

namespace {

constexpr int ImplicitTlsPort = 995;

// Server texts are bytes; show UTF-8 when it is valid, Latin-1 otherwise.
QString TextOf(const QByteArray& bytes) {
    QString text = QString::fromUtf8(bytes);
    if (text.contains(QChar::ReplacementCharacter)) return QString::fromLatin1(bytes);
    return text;
}

QByteArray WordAt(const QByteArray& line, int index) {
    // simplified() collapses runs of blanks, so "+OK  3   200" gives the words "+OK", "3", "200".
    // An index past the end yields an empty array.
    const QList<QByteArray> words = line.simplified().split(' ');
    return index < words.size() ? words.at(index) : QByteArray();
}

// A reply is positive when its first word contains "+OK".
bool IsOk(const QByteArray& line) {
    // No simplification is done here, so a reply with a leading blank has an empty first word and
    // counts as negative.
    return line.split(' ').constFirst().contains("+OK");
}

// Reading the system store is slow; it is read once per process.
const QList<QSslCertificate>& SystemCaCertificates() {
    static const QList<QSslCertificate> certificates = QSslConfiguration::systemCaCertificates();
    return certificates;
}

bool HasLineBreak(const QString& text) {
    return text.contains(QLatin1Char('\r')) || text.contains(QLatin1Char('\n'));
}

}  // namespace

Pop3Server ParsePop3Server(const QString& field) {
    QString host = field.trimmed();
    Pop3Tls tls = Pop3Tls::Auto;
    if (host.startsWith(QLatin1String("pop3s://"), Qt::CaseInsensitive)) {
        tls = Pop3Tls::Implicit;
        host.remove(0, 8);
    } else if (host.startsWith(QLatin1String("pop3://"), Qt::CaseInsensitive)) {
        host.remove(0, 7);
    }
    while (host.endsWith(QLatin1Char('/')))
        host.chop(1);
    return {host, tls};
}

bool IsLoopbackHost(const QString& host) {
    QString name = host.trimmed();
    // Removing the brackets lets "[::1]" parse as an IPv6 address.
    if (name.startsWith(QLatin1Char('[')) && name.endsWith(QLatin1Char(']')))
        name = name.mid(1, name.size() - 2);
    if (name.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) return true;
    // A name that is not a numeric address gives a null QHostAddress and counts as not loopback;
    // no DNS lookup is made.
    const QHostAddress address(name);
    return !address.isNull() && address.isLoopback();
}

bool PlainTextLoginAllowed(const QString& host, bool allowedByUser) {
    return allowedByUser || IsLoopbackHost(host);
}

Pop3Client::Pop3Client(QObject* parent) : QObject(parent) {
    bool ok = false;
    // The variable is used only when it parses as a positive integer; otherwise DefaultTimeoutMs
    // stays. A later setTimeout overrides either.
    const int fromEnvironment = qEnvironmentVariableIntValue("VELTRIX_POP3_TIMEOUT_MS", &ok);
    if (ok && fromEnvironment > 0) m_timeoutMs = fromEnvironment;
    // A single-shot timer that every start() restarts measures inactivity, not the total length of
    // a request.
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &Pop3Client::onTimeout);
}

Pop3Client::~Pop3Client() {
    if (m_socket) {
        // The socket is disconnected from this object first, so signals raised by abort() do not
        // reach handlers during destruction.
        m_socket->disconnect(this);
        m_socket->abort();
        delete m_socket;
    }
}

void Pop3Client::setServer(const QString& host, quint16 port, Pop3Tls tls) {
    m_host = host;
    m_port = port;
    m_tls = tls;
}

void Pop3Client::setServerField(const QString& field, quint16 port) {
    const Pop3Server server = ParsePop3Server(field);
    setServer(server.host, port, server.tls);
}

void Pop3Client::setUserName(const QString& userName) {
    m_userName = userName;
}
void Pop3Client::setPassword(const QString& password) {
    m_password = password;
}
void Pop3Client::setCaFile(const QString& path) {
    m_caFile = path;
}
void Pop3Client::setPlainTextAllowed(bool allowed) {
    m_plainTextAllowed = allowed;
}

void Pop3Client::setTimeout(int milliseconds) {
    if (milliseconds > 0) m_timeoutMs = milliseconds;
}

bool Pop3Client::isConnected() const {
    return m_socket && m_greeted;
}

bool Pop3Client::isEncrypted() const {
    return m_socket && m_socket->isEncrypted();
}

// ---- starting requests

bool Pop3Client::refuse(Error error, const QString& text) {
    // Sets only the error fields: m_step is untouched and requestDone is not emitted, so a request
    // already running goes on unaffected.
    m_error = error;
    m_errorText = text;
    return false;
}

bool Pop3Client::open() {
    if (isBusy()) return refuse(Busy, QStringLiteral("Busy"));
    if (isConnected()) return refuse(AlreadyConnected, QStringLiteral("Already connected"));
    // A line break in a credential would smuggle extra commands onto the wire.
    if (m_userName.isEmpty() || m_password.isEmpty() || HasLineBreak(m_userName) || HasLineBreak(m_password))
        return refuse(AuthenticationFailed, QStringLiteral("Authentication failed"));

    // Drops any leftover socket and per-connection flags, so the new session never inherits
    // capabilities, buffered bytes or TLS errors.
    resetSocket();
    m_error = NoError;
    m_errorText.clear();
    // Cleared so that failureCause() describes only this attempt.
    m_failureCause.clear();
    m_replyLine.clear();
    m_messageCount = 0;

    m_socket = new QSslSocket(this);
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    // Adding certificates switches off the on-demand loading of the system
    // store, so the system certificates are listed explicitly beside the extra ones.
    if (!m_caFile.isEmpty())
        tls.setCaCertificates(SystemCaCertificates() + QSslCertificate::fromPath(m_caFile, QSsl::Pem));
    m_socket->setSslConfiguration(tls);
    // With VerifyPeer and the host as the peer name, a certificate that does not match raises
    // sslErrors; onSslErrors records these and never ignores them, so the handshake fails.
    m_socket->setPeerVerifyMode(QSslSocket::VerifyPeer);
    m_socket->setPeerVerifyName(m_host);
    connect(m_socket, &QSslSocket::connected, this, &Pop3Client::onConnected);
    connect(m_socket, &QSslSocket::encrypted, this, &Pop3Client::onEncrypted);
    connect(m_socket, &QSslSocket::readyRead, this, &Pop3Client::onReadyRead);
    connect(m_socket, &QSslSocket::disconnected, this, &Pop3Client::onDisconnected);
    connect(m_socket, &QSslSocket::errorOccurred, this, &Pop3Client::onSocketError);
    connect(m_socket, &QSslSocket::sslErrors, this, &Pop3Client::onSslErrors);

    m_step = Step::Connecting;
    // The timer also bounds the TCP connect; onTimeout reports expiry in the Connecting step as
    // ConnectionTimedOut.
    m_timer.start(m_timeoutMs);
    // The third argument of connectToHostEncrypted sets the name the certificate is checked
    // against. On the plain path onConnected moves the step to Greeting.
    if (m_tls == Pop3Tls::Implicit || m_port == ImplicitTlsPort)
        m_socket->connectToHostEncrypted(m_host, m_port, m_host);
    else
        m_socket->connectToHost(m_host, m_port);
    return true;
}

bool Pop3Client::checkReady() {
    if (isBusy()) return refuse(Busy, QStringLiteral("Busy"));
    if (!m_loggedIn) return refuse(NotLoggedIn, QStringLiteral("Not logged in"));
    return true;
}

bool Pop3Client::startCommand(Step step, const QByteArray& command) {
    if (!checkReady()) return false;
    m_error = NoError;
    m_errorText.clear();
    // The step is set before sending, so the reply, which can only arrive in a later socket event,
    // is matched to this request.
    m_step = step;
    m_timer.start(m_timeoutMs);
    send(command);
    return true;
}

bool Pop3Client::stat() {
    return startCommand(Step::Stat, "STAT");
}
bool Pop3Client::listAll() {
    return startCommand(Step::ListAll, "LIST");
}
bool Pop3Client::reset() {
    return startCommand(Step::Rset, "RSET");
}

// Results are cleared only when the request really starts: a refused request
// leaves the previous results in place.
bool Pop3Client::top(int number) {
    if (!checkReady()) return false;
    m_headerLines.clear();
    return startCommand(Step::Top, "TOP " + QByteArray::number(number) + " 0");
}

bool Pop3Client::listOne(int number) {
    if (!checkReady()) return false;
    m_messageSize = 0;
    return startCommand(Step::ListOne, "LIST " + QByteArray::number(number));
}

bool Pop3Client::retrieve(int number) {
    if (!checkReady()) return false;
    m_messageLines.clear();
    return startCommand(Step::Retr, "RETR " + QByteArray::number(number));
}

bool Pop3Client::deleteMessage(int number) {
    return startCommand(Step::Dele, "DELE " + QByteArray::number(number));
}

bool Pop3Client::uidl(int number) {
    if (!checkReady()) return false;
    m_uniqueId.clear();
    // Kept so that the number in the reply can be compared with the one asked about.
    m_uidlNumber = QByteArray::number(number);
    return startCommand(Step::Uidl, "UIDL " + m_uidlNumber);
}

void Pop3Client::close() {
    if (!m_socket) return;
    // A logged-in, idle session closes through a normal QUIT request; its reply or the server's
    // disconnect finishes the request and drops the connection.
    if (m_loggedIn && !isBusy()) {
        startCommand(Step::Quit, "QUIT");
        return;
    }
    // Closing in the middle of a request (or of the login) ends that request.
    const bool wasBusy = isBusy();
    // dropConnection leaves m_step alone, so finish still ends the running request and waiters see
    // Aborted. An idle session that is not logged in is dropped without requestDone.
    dropConnection();
    if (wasBusy) finish(Aborted, QStringLiteral("Connection closed"));
}

// ---- waiting calls

bool Pop3Client::waitFor(bool started) {
    // A refused request already set the error fields through refuse.
    if (!started) return false;
    // The request may have ended before the loop is entered; its requestDone is then gone, so the
    // stored error decides the result.
    if (!isBusy()) return m_error == NoError;

    // Slots run inside the loop may delete this client; the QPointer detects that so no member is
    // touched afterwards.
    QPointer<Pop3Client> self(this);
    QEventLoop loop;
    bool done = false;
    Error result = NoError;
    // The loop is the context object, so this connection ends with the loop and the captured
    // locals are never used after return. Only the first requestDone counts.
    connect(this, &Pop3Client::requestDone, &loop, [&](int error) {
        if (done) return;
        done = true;
        result = static_cast<Error>(error);
        loop.quit();
    });
    // An application quit also ends the loop; done stays false and the request is aborted below.
    if (QCoreApplication::instance())
        connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, &loop, &QEventLoop::quit);
    m_waiting = true;
    loop.exec();
    // If the client was deleted inside the loop, no member (m_waiting included) may be touched.
    if (!self) return false;
    m_waiting = false;
    if (!done) {  // the application is closing: leave nothing half-done on the wire
        dropConnection();
        finish(Aborted, QStringLiteral("Aborted"));
        return false;
    }
    return result == NoError;
}

// m_waiting stays true until the loop returns, including while requestDone handlers run after
// finish has set Idle. A waiting call made from such a handler is refused as Busy instead of
// nesting a second loop.
#define POP3_WAITING_CALL(call)                                 \
    if (m_waiting) return refuse(Busy, QStringLiteral("Busy")); \
    return waitFor(call)

bool Pop3Client::openAndWait() {
    POP3_WAITING_CALL(open());
}
bool Pop3Client::statAndWait() {
    POP3_WAITING_CALL(stat());
}
bool Pop3Client::topAndWait(int number) {
    POP3_WAITING_CALL(top(number));
}
bool Pop3Client::listOneAndWait(int number) {
    POP3_WAITING_CALL(listOne(number));
}
bool Pop3Client::listAndWait() {
    POP3_WAITING_CALL(listAll());
}
bool Pop3Client::retrieveAndWait(int number) {
    POP3_WAITING_CALL(retrieve(number));
}
bool Pop3Client::deleteAndWait(int number) {
    POP3_WAITING_CALL(deleteMessage(number));
}
bool Pop3Client::uidlAndWait(int number) {
    POP3_WAITING_CALL(uidl(number));
}
bool Pop3Client::resetAndWait() {
    POP3_WAITING_CALL(reset());
}
// QUIT goes through startCommand directly, so it needs a logged-in session; close() is the path
// for other states.
bool Pop3Client::quitAndWait() {
    POP3_WAITING_CALL(startCommand(Step::Quit, "QUIT"));
}

#undef POP3_WAITING_CALL

bool Pop3Client::connectAndStat() {
    // STAT is sent only when the login succeeded.
    return openAndWait() && statAndWait();
}

// ---- socket events

void Pop3Client::send(const QByteArray& command) {
    // Commands are given without a line end; CRLF is added here.
    if (command.isEmpty() || !m_socket) return;
    m_socket->write(command + "\r\n");
    // Only the PASS command is masked; USER and all other commands appear as sent.
    emit diagnostic(command.startsWith("PASS ") ? QStringLiteral("PASS ********") : TextOf(command));
}

void Pop3Client::onConnected() {
    // After connectToHostEncrypted the socket is already in client TLS mode, so the step stays
    // Connecting until onEncrypted moves it to Greeting.
    if (m_step == Step::Connecting && m_socket->mode() == QSslSocket::UnencryptedMode)
        m_step = Step::Greeting;
    m_timer.start(m_timeoutMs);
}

void Pop3Client::onEncrypted() {
    m_timer.start(m_timeoutMs);
    m_buffer.clear();  // nothing sent before the handshake is trusted
    if (m_step == Step::Connecting) {
        m_step = Step::Greeting;
    } else if (m_step == Step::Handshake) {
        // Capabilities read in clear are discarded, and CAPA is asked again, so only the list
        // received over TLS decides the next step.
        m_capabilities.clear();
        m_step = Step::CapaAfterTls;
        send("CAPA");
    }
}

void Pop3Client::onReadyRead() {
    if (!m_socket) return;
    // Bytes are always read out, so data dropped during the TLS setup does not remain queued in
    // the socket.
    const QByteArray received = m_socket->readAll();
    if (m_step == Step::Handshake || m_step == Step::Connecting)
        return;  // bytes that arrived before the TLS layer stood are dropped
    m_buffer += received;

    QPointer<Pop3Client> self(this);
    QSslSocket* socket = m_socket;
    // The loop stops when a handler deleted the client or replaced the socket: dropConnection sets
    // m_socket to null and open creates a new one, so the pointers no longer match.
    while (self && m_socket == socket) {
        const qsizetype end = m_buffer.indexOf('\n');
        // With no newline yet, a buffer over MaxLineLength fails; with one, the line's byte count
        // is checked. Example: 1048577 bytes before "\n" gives end 1048577, which exceeds 1048576,
        // so the result is LineTooLong.
        if (end < 0 ? m_buffer.size() > MaxLineLength : end > MaxLineLength) {
            dropConnection();
            finish(LineTooLong,
                   QStringLiteral("The server sent a line longer than %1 bytes").arg(MaxLineLength));
            return;
        }
        if (end < 0) return;
        QByteArray line = m_buffer.left(end);
        // end + 1 also removes the '\n'. A trailing '\r' is chopped next, so bare LF line ends are
        // accepted too.
        m_buffer.remove(0, end + 1);
        if (line.endsWith('\r')) line.chop(1);
        // While idle the timer stays stopped, so unsolicited lines never start a timeout.
        if (m_step != Step::Idle) m_timer.start(m_timeoutMs);
        handleLine(line);
        if (m_step == Step::Handshake) {
            m_buffer.clear();  // lines injected after "+OK" to STLS are never read
            return;
        }
    }
}

void Pop3Client::onDisconnected() {
    // Both values are read first because dropConnection clears the login flag.
    const Step step = m_step;
    const bool loggedIn = m_loggedIn;
    dropConnection();
    // A server closing an idle session raises only sessionClosed, through dropConnection, and no
    // requestDone.
    if (step == Step::Idle) return;
    if (step == Step::Quit)
        finish();
    else if (!loggedIn)
        failConnection(ConnectionFailed, QStringLiteral("Connection Failed"),
                       QStringLiteral("The server closed the connection"));
    else
        finish(ConnectionLost, QStringLiteral("Connection closed by the server"));
}

void Pop3Client::onSocketError() {
    if (!m_socket) return;
    const QAbstractSocket::SocketError error = m_socket->error();
    const QString text = m_socket->errorString();
    const Step step = m_step;
    // A remote close with no recorded certificate errors, outside the connect and TLS phases, is
    // handled as an ordinary disconnect. During those phases it is reported as a failed
    // connection.
    const bool closedByServer = error == QAbstractSocket::RemoteHostClosedError && m_sslErrors.isEmpty() &&
                                step != Step::Handshake && step != Step::Connecting;
    if (step == Step::Idle || step == Step::Quit || closedByServer) {
        // dropConnection inside disconnects all of the socket's signals from this object, so a
        // following disconnected signal is not handled a second time.
        onDisconnected();
        return;
    }
    if (m_loggedIn) {
        dropConnection();
        finish(ConnectionLost, QStringLiteral("Connection lost: ") + text);
        return;
    }
    if (error == QAbstractSocket::SocketTimeoutError) {
        failConnection(ConnectionTimedOut, QStringLiteral("Connection Timed out"), text);
        return;
    }
    QString cause = text;
    // sslErrors arrives before errorOccurred, so the recorded list explains the failure. Repeated
    // error texts are listed once.
    if (!m_sslErrors.isEmpty()) {
        QStringList reasons;
        for (const QSslError& sslError : std::as_const(m_sslErrors))
            if (!reasons.contains(sslError.errorString())) reasons.append(sslError.errorString());
        cause = QStringLiteral("TLS certificate rejected: ") + reasons.join(QStringLiteral("; "));
    } else if (error == QAbstractSocket::SslHandshakeFailedError || step == Step::Handshake) {
        cause = QStringLiteral("TLS handshake failed: ") + text;
    }
    failConnection(ConnectionFailed, QStringLiteral("Connection Failed"), cause);
}

void Pop3Client::onSslErrors(const QList<QSslError>& errors) {
    // Not ignored: the socket aborts the handshake and errorOccurred follows.
    m_sslErrors = errors;
}

void Pop3Client::onTimeout() {
    // Expiry in Greeting, Capa, User and the later steps falls to the default branch and reports
    // Timeout (426). Only Connecting and Handshake report a connection failure.
    switch (m_step) {
        case Step::Idle:
            return;
        case Step::Connecting:
            failConnection(ConnectionTimedOut, QStringLiteral("Connection Timed out"),
                           QStringLiteral("No connection within %1 ms").arg(m_timeoutMs));
            return;
        case Step::Handshake:
            failConnection(ConnectionFailed, QStringLiteral("Connection Failed"),
                           QStringLiteral("TLS handshake timed out"));
            return;
        default:
            dropConnection();
            finish(Timeout, QStringLiteral("426 Timeout"));
    }
}

// ---- replies

void Pop3Client::handleLine(const QByteArray& line) {
    // No request, or no trusted channel yet (TLS handshake under way): not a reply.
    if (m_step == Step::Idle || m_step == Step::Connecting || m_step == Step::Handshake) return;
    if (m_inData)
        handleDataLine(line);
    else
        handleStatusLine(line);
}

void Pop3Client::handleStatusLine(const QByteArray& line) {
    // Every status line, including "+OK" lines, replaces the last reply text.
    m_replyLine = TextOf(line);
    emit diagnostic(m_replyLine);
    const bool ok = IsOk(line);
    switch (m_step) {
        case Step::Greeting:
            if (!ok) {
                dropConnection();
                finish(ServerError, m_replyLine);
                return;
            }
            // isConnected and the later sessionClosed both depend on this flag, so neither counts
            // a connection whose greeting was refused.
            m_greeted = true;
            emit sessionConnected();
            // After implicit TLS no CAPA is asked; the login starts at once.
            if (isEncrypted()) {
                sendUser();
            } else {
                m_capabilities.clear();
                m_step = Step::Capa;
                send("CAPA");
            }
            return;
        case Step::Capa:
        case Step::CapaAfterTls:
            // After "+OK" the capability lines are collected until "."; endOfData then calls
            // afterCapabilities.
            if (ok)
                m_inData = true;
            else
                afterCapabilities();  // no CAPA support: no capabilities, so no STLS
            return;
        case Step::Stls:
            if (ok)
                startTls();
            else
                failConnection(ConnectionFailed, QStringLiteral("Connection Failed"),
                               QStringLiteral("The server refused STLS: ") + m_replyLine);
            return;
        case Step::User:
        case Step::Pass:
            // authenticationFailed carries the server's reply and is emitted before requestDone,
            // which only says "Authentication failed".
            if (!ok) {
                emit authenticationFailed(m_replyLine);
                dropConnection();
                finish(AuthenticationFailed, QStringLiteral("Authentication failed"));
            } else if (m_step == Step::User) {
                m_step = Step::Pass;
                // This is the only place the password is sent; send masks it in the diagnostic.
                send("PASS " + m_password.toUtf8());
            } else {
                m_loggedIn = true;
                finish();
            }
            return;
        // Any reply to QUIT, positive or not, ends the session without error.
        case Step::Quit:
            dropConnection();
            finish();
            return;
        default:
            break;
    }

    // Transaction commands.
    if (!ok) {
        // Only DELE failures raise commandFailed; every negative reply ends the request as
        // ServerError.
        if (m_step == Step::Dele) emit commandFailed("DELE", m_replyLine);
        finish(ServerError, m_replyLine);
        return;
    }
    switch (m_step) {
        case Step::Stat:
            // Example: "+OK 3 1200" gives word 1, "3", so messageCount() is 3.
            m_messageCount = WordAt(line, 1).toInt();  // 0 when not a number
            finish();
            return;
        case Step::ListOne: {
            bool isNumber = false;
            // Example: "+OK 2 4521" gives 4521. A reply with no size word gives an empty word,
            // which is not a number, so the request ends as ServerError.
            m_messageSize = WordAt(line, 2).trimmed().toInt(&isNumber);
            if (isNumber)
                finish();
            else
                finish(ServerError, m_replyLine);
            return;
        }
        case Step::Uidl:
            // "+OK n uid": an id for another message number, or none, is no answer to trust.
            if (WordAt(line, 1) == m_uidlNumber && !WordAt(line, 2).isEmpty()) {
                m_uniqueId = WordAt(line, 2);
                finish();
            } else {
                finish(ServerError, m_replyLine);
            }
            return;
        case Step::Top:
        // For LIST the data lines reach the default case of handleDataLine and are dropped.
        case Step::ListAll:
            m_inData = true;
            return;
        case Step::Retr:
            m_inData = true;
            emit messageBegin();
            return;
        case Step::Rset:
            emit resetDone();
            finish();
            return;
        // Dele and any other step without a result end successfully on "+OK".
        default:
            finish();
            return;
    }
}

void Pop3Client::handleDataLine(const QByteArray& line) {
    // Only a bare "." ends the data; a stuffed ".." line becomes "." data below.
    if (line == ".") {
        m_inData = false;
        endOfData();
        return;
    }
    // Byte-stuffing: a line that begins with "." was sent with one more.
    const QByteArray data = line.startsWith('.') ? line.mid(1) : line;
    switch (m_step) {
        case Step::Capa:
        case Step::CapaAfterTls:
            // Only the first word is kept and upper-cased: "stls" becomes "STLS", and "SASL PLAIN"
            // becomes "SASL".
            m_capabilities.append(WordAt(data, 0).toUpper());
            break;
        case Step::Top:
            m_headerLines.append(data);
            break;
        case Step::Retr:
            m_messageLines.append(data);
            emit messageLine(data);
            break;
        default:
            break;
    }
}

void Pop3Client::endOfData() {
    switch (m_step) {
        case Step::Capa:
        case Step::CapaAfterTls:
            afterCapabilities();
            return;
        case Step::Top:
            m_headerLines.append(".");  // the header scan keeps the terminator as last entry
            finish();
            return;
        case Step::Retr:
            emit messageEnd();
            finish();
            return;
        default:
            finish();
            return;
    }
}

void Pop3Client::afterCapabilities() {
    // Over TLS the login starts at once, even if STLS is listed again.
    if (isEncrypted()) {
        sendUser();
    } else if (m_capabilities.contains("STLS")) {
        m_step = Step::Stls;
        send("STLS");
    } else if (PlainTextLoginAllowed(m_host, m_plainTextAllowed)) {
        sendUser();
    } else {
        failConnection(ConnectionFailed, QStringLiteral("Connection Failed"),
                       QStringLiteral("The server %1 offers no TLS; plain-text login not allowed "
                                      "for this host")
                           .arg(m_host));
    }
}

void Pop3Client::startTls() {
    m_step = Step::Handshake;
    // Bytes sent in clear after the "+OK" are dropped, both those buffered here and those pending
    // in the socket, so none is read as a reply once TLS stands.
    m_buffer.clear();
    m_socket->readAll();
    // Cleared so that onSocketError reports only this handshake's certificate errors.
    m_sslErrors.clear();
    m_socket->startClientEncryption();
}

void Pop3Client::sendUser() {
    m_step = Step::User;
    send("USER " + m_userName.toUtf8());
}

// ---- ending requests and connections

void Pop3Client::finish(Error error, const QString& text) {
    // Idle is set before emitting, so requestDone handlers may start the next request at once.
    m_timer.stop();
    m_step = Step::Idle;
    m_inData = false;
    m_error = error;
    m_errorText = text;
    emit requestDone(error, text);
}

void Pop3Client::failConnection(Error error, const QString& headline, const QString& cause) {
    // resetSocket does not clear this field, so the cause survives dropConnection.
    // connectionFailed is emitted before requestDone.
    m_failureCause = cause;
    dropConnection();
    emit connectionFailed(cause);
    finish(error, headline + QStringLiteral(": ") + cause);
}

void Pop3Client::dropConnection() {
    m_timer.stop();
    // Read before resetSocket clears it, so sessionClosed is emitted only for a connection that
    // had greeted.
    const bool wasGreeted = m_greeted;
    resetSocket();
    if (wasGreeted) emit sessionClosed();
}

void Pop3Client::resetSocket() {
    m_greeted = false;
    m_loggedIn = false;
    m_inData = false;
    m_buffer.clear();
    m_capabilities.clear();
    m_sslErrors.clear();
    if (!m_socket) return;
    m_socket->disconnect(this);
    m_socket->abort();
    m_socket->deleteLater();  // may be inside one of its own signals
    m_socket = nullptr;
}

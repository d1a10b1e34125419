/*
 * Runs one POP3 session by keeping a step (Connecting, Login, Batch, Quit, Idle) and handing the
 * work to three helpers. Pop3Connection owns the wire and reports lines and failures, Pop3Login
 * runs the login, and Pop3Batch runs the requests. Each line that arrives, and each failure, is
 * routed by the current step. Every request ends in Finish, which stops the timers, returns to
 * Idle, clears the batch and emits RequestDone. Calls are refused while busy, and requests are
 * also refused before login; Wait turns any call that started into a blocking one.
 */
#include "pop3/pop3client.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QPointer>

#include <algorithm>

#include "pop3/pop3batch.h"

namespace {

using pop3::IsOk;
using pop3::TextOf;

bool HasLineBreak(const QString& text) {
    return text.contains(QLatin1Char('\r')) || text.contains(QLatin1Char('\n'));
}

}  // namespace

// The connection is given *batch_, so batch_ must be built before it. The batch's Link lambdas
// reach connection_ only when they are called later.
Pop3Client::Pop3Client(QObject* parent)
    : QObject(parent),
      batch_(std::make_unique<Pop3Batch>(
          *this,
          Pop3Batch::Link{.Send = [this](const QByteArray& command) { connection_->SendCommand(command); },
                          .StatusLine = [this](const QByteArray& line) { return NoteStatusLine(line); },
                          .CloseWithoutQuit = [this] { DropConnection(); },
                          .ReplyStarted = [this] { connection_->StartSpeedWindow(); },
                          .Ended = [this](Error error, const QString& text) { Finish(error, text); }})),
      connection_(std::make_unique<Pop3Connection>(
          account_, config_, *batch_,
          Pop3Connection::Link{
              .Busy = [this] { return IsBusy(); },
              .Up =
                  [this](bool encrypted) {
                      // The first Up moves Connecting to Login. A later encrypted Up while still
                      // in Login is the end of the STLS handshake.
                      if (step_ == Step::Connecting)
                          step_ = Step::Login;
                      else if (encrypted && step_ == Step::Login)
                          login_->OnEncrypted();  // the STLS handshake completed
                  },
              .Line = [this](const QByteArray& line) { HandleLine(line); },
              .Failed = [this](Pop3Connection::Failure failure,
                               const QString& text) { OnConnectionFailed(failure, text); },
              .Greeted =
                  [this] {
                      greeted_ = true;
                      emit SessionConnected();
                  },
              .LoginFailed = [this](Pop3LoginFailure failure,
                                    const QString& detail) { OnLoginFailed(failure, detail); },
              .LoggedIn =
                  [this] {
                      // The mechanism and the server's pipelining are copied from the login here,
                      // and Finish ends the Open request.
                      loggedIn_ = true;
                      loginMechanism_ = login_->ChosenMechanism();
                      serverPipelines_ = login_->ServerPipelines();
                      Finish();
                  }})) {
    // Registers Reply with Qt's meta-type system so it can travel in queued signal connections.
    qRegisterMetaType<Pop3Client::Reply>();
    connect(connection_.get(), &Pop3Connection::Diagnostic, this, &Pop3Client::Diagnostic);
}

Pop3Client::~Pop3Client() = default;

void Pop3Client::SetTransportFactory(TransportFactory factory) {
    connection_->SetTransportFactory(std::move(factory));
}

void Pop3Client::SetTimers(std::unique_ptr<Pop3Timer> inactivity, std::unique_ptr<Pop3Timer> speedCheck) {
    connection_->SetTimers(std::move(inactivity), std::move(speedCheck));
}

void Pop3Client::SetConfig(const Pop3Config& config) {
    const Pop3Config defaults;
    config_ = config;
    // A non-positive timeout or speed window, or a negative floor, falls back to Pop3Config's
    // default; a floor of 0 is kept as given.
    if (config_.TimeoutMs <= 0) config_.TimeoutMs = defaults.TimeoutMs;
    if (config_.SpeedFloorBytes < 0) config_.SpeedFloorBytes = defaults.SpeedFloorBytes;
    if (config_.SpeedFloorMs <= 0) config_.SpeedFloorMs = defaults.SpeedFloorMs;
    // The windows are kept at least 1 so the pipeline can always send a command. For example, a
    // WindowCommandBytes of 0 becomes 1.
    config_.WindowCommandBytes = std::max<qint64>(1, config_.WindowCommandBytes);
    config_.WindowReplyBytes = std::max<qint64>(1, config_.WindowReplyBytes);
}

bool Pop3Client::IsConnected() const {
    return connection_->IsOpen() && greeted_;
}

bool Pop3Client::IsEncrypted() const {
    return connection_->IsEncrypted();
}

int Pop3Client::MessageCount() const {
    return batch_->MessageCount();
}

const Pop3Client::Reply& Pop3Client::LastReply() const {
    return batch_->LastReply();
}

QSet<int> Pop3Client::MarkedForDeletion() const {
    return batch_->Marks();
}

bool Pop3Client::IsPipelining() const {
    // Pipelining is used only after login, only when the server announced it, and only when the
    // config asks for Auto.
    return loggedIn_ && serverPipelines_ && config_.Pipelining == Pop3Pipelining::Auto;
}

// ---- starting requests

bool Pop3Client::Refuse(Error error, const QString& text) {
    // Records the error for the caller and returns false, so each starter can return its result
    // directly.
    error_ = error;
    errorText_ = text;
    return false;
}

bool Pop3Client::Open() {
    if (IsBusy()) return Refuse(Busy, QStringLiteral("Busy"));
    if (IsConnected()) return Refuse(AlreadyConnected, QStringLiteral("Already connected"));
    // A line break in a credential would smuggle extra commands onto the wire.
    const Pop3Account& account = account_;
    // Empty credentials are refused before any connection is made.
    if (account.UserName.isEmpty() || account.Secret.isEmpty() || HasLineBreak(account.UserName) ||
        HasLineBreak(account.Secret))
        return Refuse(AuthenticationFailed, QStringLiteral("Authentication failed"));

    DropConnection();  // nothing stands but, at most, a connection that never greeted
    error_ = NoError;
    errorText_.clear();
    failureCause_.clear();
    loginFailure_.reset();
    loginMechanism_.clear();
    replyLine_.clear();
    batch_->NewSession();
    quitOutcome_ = Pop3QuitOutcome::NotSent;

    // The previous login object is kept in retiredLogin_ instead of being destroyed here; it is
    // replaced at the next Open.
    retiredLogin_ = std::move(login_);
    login_ = std::make_unique<Pop3Login>(
        *connection_, Pop3Login::Account{account.Host, account.UserName, account.Secret.toUtf8(),
                                         account.Kind, account.PinnedMechanism, account.PlainTextAllowed,
                                         config_.Limits.MaxCapabilities});
    // The step is set before Open so the connection's Up callback finds Connecting and moves on to
    // Login.
    step_ = Step::Connecting;
    connection_->Open();
    return true;
}

bool Pop3Client::CheckReady() {
    if (IsBusy()) return Refuse(Busy, QStringLiteral("Busy"));
    if (!loggedIn_) return Refuse(NotLoggedIn, QStringLiteral("Not logged in"));
    return true;
}

bool Pop3Client::Run(const QList<Request>& requests, ReplyHandler onReply) {
    if (!CheckReady()) return false;
    error_ = NoError;
    errorText_.clear();
    // The step is set before Start because an empty batch ends inside Start through Ended, which
    // calls Finish and sets the step back to Idle. The timeout is restarted only when there is
    // something to wait for.
    step_ = Step::Batch;
    if (!requests.isEmpty()) connection_->RestartTimeout();
    batch_->Start(requests, std::move(onReply));
    return true;
}

bool Pop3Client::Stat() {
    return Run({Request::Stat()});
}
bool Pop3Client::ListAll() {
    return Run({Request::ListAll()});
}
bool Pop3Client::UidlAll() {
    return Run({Request::UidlAll()});
}
bool Pop3Client::Reset() {
    return Run({Request::Rset()});
}
bool Pop3Client::DeleteMessage(int number) {
    return Run({Request::Dele(number)});
}
bool Pop3Client::Top(int number) {
    return Run({Request::Top(number)});
}
bool Pop3Client::ListOne(int number) {
    return Run({Request::ListOne(number)});
}
bool Pop3Client::Retrieve(int number) {
    return Run({Request::Retr(number)});
}
bool Pop3Client::Uidl(int number) {
    return Run({Request::Uidl(number)});
}

bool Pop3Client::Quit() {
    if (!CheckReady()) return false;
    error_ = NoError;
    errorText_.clear();
    step_ = Step::Quit;
    // The outcome stays NoReply until a status line or a closed connection changes it. QUIT goes
    // straight to the connection, not through the batch.
    quitOutcome_ = Pop3QuitOutcome::NoReply;
    connection_->RestartTimeout();
    connection_->StartSpeedWindow();
    connection_->SendCommand("QUIT");
    return true;
}

void Pop3Client::Close() {
    if (!connection_->IsOpen()) return;
    // When logged in and idle the session ends politely with QUIT; otherwise the connection is
    // dropped without a word to the server.
    if (loggedIn_ && !IsBusy()) {
        Quit();
        return;
    }
    Abort(QStringLiteral("Connection closed"));
}

// Ends whatever runs, without a word to the server.
void Pop3Client::Abort(const QString& text) {
    if (step_ == Step::Batch) {
        // The batch closes without QUIT, reports the request under way and the Cancelled ones, and
        // reaches Finish through its Ended link.
        batch_->Fail(Aborted, text);
        return;
    }
    // Finish is called only when something was running, so aborting an idle client emits no
    // RequestDone.
    const bool wasBusy = IsBusy();
    DropConnection();
    if (wasBusy) Finish(Aborted, text);
}

// ---- waiting calls

bool Pop3Client::Wait(bool started) {
    if (!started) return false;
    // The call already ended synchronously, so its result is in error_.
    if (!IsBusy()) return error_ == NoError;

    QPointer<Pop3Client> self(this);
    QEventLoop loop;
    bool done = false;
    Error result = NoError;
    connect(this, &Pop3Client::RequestDone, &loop, [&](int error) {
        // Only the first RequestDone counts.
        if (done) return;
        done = true;
        result = static_cast<Error>(error);
        loop.quit();
    });
    // If the application quits, the loop ends with done still false, which leads to the abort
    // below.
    if (QCoreApplication::instance())
        connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, &loop, &QEventLoop::quit);
    loop.exec();
    // The client was destroyed while the loop ran, so no member may be touched.
    if (!self) return false;
    if (!done) {  // the application is closing: leave nothing half-done on the wire
        Abort(QStringLiteral("Aborted"));
        return false;
    }
    return result == NoError;
}

void Pop3Client::StopBatch() {
    if (step_ == Step::Batch) batch_->Stop();
}

// ---- the connection's events

// A status line of the server: kept as the last one, with its response code,
// and shown. A server that echoes the password (in a refusal, say) must not
// carry it into an error text, a status line or a log.
QString Pop3Client::NoteStatusLine(const QByteArray& line) {
    // The masked text is what is kept, shown and returned, so each later use sees it without the
    // password.
    replyLine_ = connection_->Masked(TextOf(line));
    responseCode_ = pop3::ResponseCodeOf(line);
    emit Diagnostic(replyLine_);
    return replyLine_;
}

// What a closed, broken, silent or slow connection means for the request
// under way: a batch fails as a whole (Pop3Batch); anything else ends with
// the connection.
void Pop3Client::OnConnectionFailed(Pop3Connection::Failure failure, const QString& text) {
    using Failure = Pop3Connection::Failure;
    switch (failure) {
        case Failure::Closed:
            OnConnectionClosed();
            return;
        case Failure::Lost:
        case Failure::ConnectTimeout:
            // A loss while idle or during QUIT is treated as a plain close.
            if (step_ == Step::Idle || step_ == Step::Quit) {
                OnConnectionClosed();
            } else if (step_ == Step::Batch) {
                batch_->Fail(ConnectionLost, QStringLiteral("Connection lost: ") + text);
            } else if (loggedIn_) {
                DropConnection();
                Finish(ConnectionLost, QStringLiteral("Connection lost: ") + text);
            } else if (failure == Failure::ConnectTimeout) {
                FailConnection(ConnectionTimedOut, QStringLiteral("Connection Timed out"), text);
            } else {
                FailConnection(ConnectionFailed, QStringLiteral("Connection Failed"), text);
            }
            return;
        case Failure::TimedOut:
            // A timeout while connecting is reported with the configured limit, for example "No
            // connection within 30000 ms".
            if (step_ == Step::Connecting) {
                FailConnection(ConnectionTimedOut, QStringLiteral("Connection Timed out"),
                               QStringLiteral("No connection within %1 ms").arg(config_.TimeoutMs));
            } else if (step_ == Step::Batch) {
                batch_->Fail(Timeout, QStringLiteral("426 Timeout"));
            } else {
                DropConnection();
                Finish(Timeout, QStringLiteral("426 Timeout"));
            }
            return;
        case Failure::HandshakeTimedOut:
            FailConnection(ConnectionFailed, QStringLiteral("Connection Failed"),
                           QStringLiteral("TLS handshake timed out"));
            return;
        case Failure::TooSlow:
            if (step_ == Step::Batch) {
                batch_->Fail(TooSlow, QStringLiteral("The reply to %1 came too slowly: %2")
                                          .arg(TextOf(batch_->HeadCommand()), text));
            } else if (step_ == Step::Quit) {
                DropConnection();
                Finish(TooSlow, QStringLiteral("The reply to QUIT came too slowly: ") + text);
            } else {
                FailConnection(ConnectionTimedOut, QStringLiteral("Connection Timed out"),
                               QStringLiteral("The login came too slowly: ") + text);
            }
            return;
        case Failure::LineTooLong:
            if (step_ == Step::Batch) {
                batch_->Fail(LineTooLong, text);
            } else {
                DropConnection();
                Finish(LineTooLong, text);
            }
            return;
    }
}

void Pop3Client::OnConnectionClosed() {
    const Step step = step_;
    if (step == Step::Batch) {
        batch_->Fail(ConnectionLost, QStringLiteral("Connection closed by the server"));
        return;
    }
    // Captured first because DropConnection clears loggedIn_.
    const bool loggedIn = loggedIn_;
    DropConnection();
    if (step == Step::Idle) return;
    if (step == Step::Quit) {
        // A QUIT that was sent and then met by a closed connection is recorded as such.
        quitOutcome_ = Pop3QuitOutcome::ConnectionClosed;
        Finish(ConnectionLost, QStringLiteral("The server closed the connection without answering QUIT"));
    } else if (!loggedIn) {
        FailConnection(ConnectionFailed, QStringLiteral("Connection Failed"),
                       QStringLiteral("The server closed the connection"));
    } else {
        Finish(ConnectionLost, QStringLiteral("Connection closed by the server"));
    }
}

// ---- replies

void Pop3Client::HandleLine(const QByteArray& line) {
    switch (step_) {
        case Step::Idle:  // no request, or no trusted channel yet: not a reply
        case Step::Connecting:
            return;
        case Step::Login:
            // Only the lines the login marks as status lines become replyLine_ and reach
            // Diagnostic; every line still goes to the login.
            if (login_->ExpectsStatusLine()) NoteStatusLine(line);
            login_->OnLine(line, replyLine_);
            return;
        case Step::Batch:
            batch_->OnLine(line);
            return;
        case Step::Quit: {
            NoteStatusLine(line);
            const bool ok = IsOk(line);
            quitOutcome_ = ok ? Pop3QuitOutcome::Accepted : Pop3QuitOutcome::Refused;
            // The connection is dropped after any reply to QUIT, whether the server accepts it or
            // refuses it.
            DropConnection();
            if (ok)
                Finish();
            else
                Finish(ServerError, replyLine_);
            return;
        }
    }
}

void Pop3Client::OnLoginFailed(Pop3LoginFailure failure, const QString& given) {
    const QString failed = QStringLiteral("Connection Failed");
    // The detail is masked before it is stored, emitted or used as error text.
    const QString detail = connection_->Masked(given);
    loginFailure_ = failure;
    loginMechanism_ = login_->ChosenMechanism();
    switch (failure) {
        case Pop3LoginFailure::GreetingRefused:
            // A refused greeting is a server error rather than a connection failure, so
            // ConnectionFailure is not emitted.
            DropConnection();
            Finish(ServerError, detail);
            return;
        case Pop3LoginFailure::StlsRefused:
        case Pop3LoginFailure::NoTls:
            // TLS refusals go through FailConnection, which also emits ConnectionFailure with the
            // cause.
            FailConnection(ConnectionFailed, failed, detail);
            return;
        case Pop3LoginFailure::CapabilitiesTooLarge:
            FailConnection(ReplyTooLarge, failed, detail);
            return;
        case Pop3LoginFailure::Refused:
        case Pop3LoginFailure::TokenRejected:
            // A rejected password or token also emits AuthenticationFailure, then takes the common
            // path below.
            emit AuthenticationFailure(detail);
            break;
        case Pop3LoginFailure::NoMechanism:
        case Pop3LoginFailure::ExchangeFailed:
            break;
    }
    // The login went wrong after the greeting: the server said why, in its words or ours.
    // Unless the exchange itself broke, the server is sound: its TLS session
    // is closed in order (close alert, then the socket) rather than cut.
    failureCause_ = detail;
    // The close is orderly unless the exchange itself broke.
    DropConnection(failure != Pop3LoginFailure::ExchangeFailed);
    // A plain refusal reports a fixed text; every other failure reports the server's masked
    // detail.
    Finish(AuthenticationFailed,
           failure == Pop3LoginFailure::Refused ? QStringLiteral("Authentication failed") : detail);
}

// ---- ending requests and connections

void Pop3Client::Finish(Error error, const QString& text) {
    connection_->StopTimers();
    // The step is Idle and the batch is cleared before RequestDone is emitted, so a slot connected
    // to it sees the request as ended.
    step_ = Step::Idle;
    batch_->Clear();
    error_ = error;
    errorText_ = text;
    emit RequestDone(error, text);
}

void Pop3Client::FailConnection(Error error, const QString& headline, const QString& cause) {
    // The cause is stored before the signals, so their slots can read it.
    failureCause_ = cause;
    DropConnection();
    emit ConnectionFailure(cause);
    Finish(error, headline + QStringLiteral(": ") + cause);
}

void Pop3Client::DropConnection(bool orderly) {
    // Captured before it is cleared, so that SessionClosed is emitted only for a session that had
    // greeted. The batch's reader is reset first, so no half-read reply carries over to a new
    // connection.
    const bool wasGreeted = greeted_;
    batch_->OnConnectionReset();
    greeted_ = false;
    loggedIn_ = false;
    serverPipelines_ = false;
    connection_->Drop(orderly);
    if (wasGreeted) emit SessionClosed();
}

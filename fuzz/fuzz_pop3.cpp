// The POP3 client's reply reader on arbitrary server bytes, through the
// transport seam. The input's first byte picks the session's shape (pipelined
// or lock-step, how the bytes are cut into reads, how the input ends); the rest
// is the server's byte stream. The client logs in (greeting, CAPA, maybe STLS,
// USER, PASS), asks STAT, runs a batch of TOP, LIST, RETR, UIDL and DELE
// (pipelined when the server lists PIPELINING), a few single requests, and
// QUIT, starting each as soon as the one before has ended.
//
// Small reply limits make the bounds reachable within the input size. Checked:
// every batch request gets exactly one reply, in order; no reply the caller
// gets is larger than its limit; and every request ends once the input is
// exhausted and the timers fire.
#include "faketransport.h"
#include "pop3/pop3client.h"

#include <QCoreApplication>
#include <QPointer>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <vector>

namespace {

Pop3ReplyLimits SmallLimits() {
    Pop3ReplyLimits limits;
    limits.MaxReply = 2048;
    limits.MaxCapabilities = 512;
    limits.MaxMessage = 8192;
    limits.MessageSlack = 256;
    return limits;
}

// The most bytes a reply to this request may carry (line ends counted).
qint64 LimitOf(const Pop3ReplyLimits& limits, const Pop3Client::Request& request) {
    if (request.Command != Pop3Client::Command::Retr) return limits.MaxReply;
    if (request.ExpectedSize <= 0) return limits.MaxMessage;
    return std::min(limits.MaxMessage,
                    request.ExpectedSize + request.ExpectedSize / 16 + limits.MessageSlack);
}

// How the session ends when the server's bytes run out.
enum class Ending {
    HangUp,
    Timeout,
    TooSlow,
    TransportFailure
};

class Session {
public:
    Session(bool pipelining, Ending ending) : ending_(ending) {
        client_.Account() = {.Host = QStringLiteral("localhost"),
                             .UserName = QStringLiteral("user"),
                             .Secret = QStringLiteral("secret")};
        client_.SetConfig({.Limits = SmallLimits(),
                           .Pipelining = pipelining ? Pop3Pipelining::Auto : Pop3Pipelining::Off,
                           .WindowCommandBytes = 40,
                           .WindowReplyBytes = 512});
        client_.SetTransportFactory([this] {
            auto fake = std::make_unique<FakeTransport>();
            transport_ = fake.get();
            return fake;
        });
        auto inactivity = std::make_unique<FakeTimer>();
        auto speedCheck = std::make_unique<FakeTimer>();
        timer_ = inactivity.get();
        speedCheck_ = speedCheck.get();
        client_.SetTimers(std::move(inactivity), std::move(speedCheck));
        QObject::connect(
            &client_, &Pop3Client::ReplyReady, &client_,
            [this](const Pop3Client::Reply& reply, int index, int total) { OnReply(reply, index, total); });
        QObject::connect(&client_, &Pop3Client::RequestDone, &client_, [this] { OnDone(); });
    }

    void Play(const std::uint8_t* data, std::size_t size, std::size_t chunk) {
        std::size_t pos = 0;
        for (;;) {
            if (!client_.IsBusy() && !StartNext()) return;
            if (!client_.IsBusy()) continue;
            if (transport_ && transport_->TransportState() == FakeTransport::State::Handshaking)
                transport_->CompleteTls();
            if (pos < size) {
                const std::size_t n = std::min(chunk, size - pos);
                if (transport_)
                    transport_->Say(QByteArray(reinterpret_cast<const char*>(data + pos), qsizetype(n)));
                pos += n;
                continue;
            }
            End();
            // With no bytes left and every timer fired, nothing can keep a request alive.
            if (client_.IsBusy()) std::abort();
        }
    }

private:
    bool StartNext() {
        using R = Pop3Client::Request;
        // Every request but the login is a batch; a single one is a batch of one.
        const std::vector<QList<R>> batches = {
            {R::Stat()},
            {R::Top(1), R::ListOne(1), R::Top(2), R::ListOne(2), R::Retr(1, 300), R::Retr(2), R::Uidl(1),
             R::Dele(1), R::Dele(2)},
            {R::Retr(3)},
            {R::Dele(3)},
            {R::Top(4)},
        };
        const std::size_t steps = 1 + batches.size() + 3;
        while (step_ < steps) {
            const std::size_t step = step_++;
            batch_.clear();
            nextIndex_ = 0;
            if (step == 0) {
                if (!client_.Open()) continue;
                if (transport_) transport_->Accept();
                return true;
            }
            if (step <= batches.size()) {
                batch_ = batches[step - 1];
                if (step == 1 ? client_.Stat() : client_.Run(batch_)) return true;
                continue;
            }
            const std::size_t rest = step - 1 - batches.size();
            if (rest == 0) batch_ = {R{Pop3Client::Command::ListAll, 0, 0}};
            if (rest == 1) batch_ = {R::Rset()};
            if (rest == 0 ? client_.ListAll() : rest == 1 ? client_.Reset() : client_.Quit()) return true;
        }
        return false;
    }

    void OnReply(const Pop3Client::Reply& reply, int index, int total) {
        if (index != nextIndex_ || total != int(batch_.size()) || index >= total) std::abort();
        if (reply.Request.Command != batch_[index].Command || reply.Request.Number != batch_[index].Number)
            std::abort();
        ++nextIndex_;
        if (!reply.Ok()) return;
        qint64 bytes = 0;
        for (const QByteArray& line : reply.Lines)
            bytes += line.size() + 2;
        if (bytes > LimitOf(SmallLimits(), reply.Request)) std::abort();
    }

    void OnDone() {
        // Every request of the batch that ended got exactly one reply.
        if (nextIndex_ != int(batch_.size())) std::abort();
        batch_.clear();
        nextIndex_ = 0;
    }

    // Ends the request under way the way the input asked, then by every timer.
    void End() {
        if (transport_) {
            switch (ending_) {
                case Ending::HangUp:
                    transport_->HangUp();
                    break;
                case Ending::TransportFailure:
                    transport_->Fail(Pop3TransportError::Other, QStringLiteral("reset"));
                    break;
                default:
                    break;
            }
        }
        if (ending_ == Ending::TooSlow) speedCheck_->Fire();
        timer_->Fire();
        speedCheck_->Fire();
    }

    Pop3Client client_;
    QPointer<FakeTransport> transport_;
    FakeTimer* timer_ = nullptr;
    FakeTimer* speedCheck_ = nullptr;
    Ending ending_;
    std::size_t step_ = 0;
    QList<Pop3Client::Request> batch_;
    int nextIndex_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::uint8_t shape = data[0];
    const bool pipelining = (shape & 1) == 0;
    const auto ending = static_cast<Ending>((shape >> 1) & 3);
    // Reads of 1 to 249 bytes: lines cut anywhere, or many lines in one read.
    const std::size_t chunk = 1 + std::size_t(shape >> 3) * 8;
    {
        Session session(pipelining, ending);
        session.Play(data + 1, size - 1, chunk);
    }
    // The client hands a closed transport to deleteLater.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return 0;
}

/*
 * Reads every header over one blocking QSslSocket. Connection::Open reads the greeting, upgrades
 * with STLS, logs in with USER and PASS, and quits at the first reply that is not +OK. ReadLine
 * serves every reply from a buffer with a read offset. RunTopReader asks STAT for the count, then
 * keeps up to window TOP commands unanswered, reading each reply up to its "." line.
 */
#include "topreader.h"

#include <QHostAddress>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslSocket>

#include <algorithm>
#include <cstdio>

namespace {

constexpr int WaitMs = 60000;

class Connection {
public:
    bool Open(const TopReaderOptions& options) {
        socket_.connectToHost(QHostAddress::LocalHost, options.port);
        if (!socket_.waitForConnected(WaitMs) || !Ok(ReadLine())) return Fail("no greeting");
        socket_.write("STLS\r\n");
        if (!Ok(ReadLine())) return Fail("STLS refused");
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.addCaCertificates(QSslCertificate::fromPath(options.CaFile));
        socket_.setSslConfiguration(tls);
        socket_.setPeerVerifyName(QStringLiteral("127.0.0.1"));
        socket_.startClientEncryption();
        if (!socket_.waitForEncrypted(WaitMs)) return Fail("TLS failed");
        socket_.write("USER " + options.user.toUtf8() + "\r\n");
        if (!Ok(ReadLine())) return Fail("USER refused");
        socket_.write("PASS " + options.password.toUtf8() + "\r\n");
        if (!Ok(ReadLine())) return Fail("PASS refused");
        return true;
    }

    // Reads one line (without CR LF); empty with lost_ set when the connection ended.
    QByteArray ReadLine() {
        for (;;) {
            const qsizetype end = buffer_.indexOf("\r\n", start_);
            if (end >= 0) {
                QByteArray line = buffer_.mid(start_, end - start_);
                start_ = end + 2;
                // The buffer is compacted only after 1 MiB has been consumed, so bytes are not
                // moved on every line.
                if (start_ > (1 << 20)) {
                    buffer_.remove(0, start_);
                    start_ = 0;
                }
                return line;
            }
            // It waits only when the socket holds nothing more; a timeout of 60 s or a closed
            // connection ends the read.
            if (socket_.bytesAvailable() == 0 && !socket_.waitForReadyRead(WaitMs)) {
                lost_ = true;
                return {};
            }
            buffer_ += socket_.readAll();
        }
    }

    static bool Ok(const QByteArray& line) { return line.startsWith("+OK"); }
    bool Fail(const char* what) {
        std::fprintf(stderr, "top reader: %s\n", what);
        return false;
    }

    QSslSocket socket_;
    QByteArray buffer_;
    qsizetype start_ = 0;
    bool lost_ = false;
};

}  // namespace

int RunTopReader(const TopReaderOptions& options) {
    Connection c;
    if (!c.Open(options)) return 1;
    c.socket_.write("STAT\r\n");
    const QList<QByteArray> stat = c.ReadLine().split(' ');
    // The comma operator prints the failure, then returns 1.
    if (stat.size() < 2 || stat[0] != "+OK") return c.Fail("STAT refused"), 1;
    const int count = stat[1].toInt();

    int sent = 0;
    qint64 headerBytes = 0;
    const auto sendUpTo = [&](int limit) {
        QByteArray commands;
        // Sent never exceeds count: with a window of 64 and 10 messages, all 10 commands go out at
        // once.
        for (; sent < std::min(limit, count); ++sent)
            commands += "TOP " + QByteArray::number(sent + 1) + " 0\r\n";
        if (!commands.isEmpty()) c.socket_.write(commands);
    };
    sendUpTo(options.window);
    for (int answered = 0; answered < count; ++answered) {
        if (!Connection::Ok(c.ReadLine())) return c.Fail("TOP refused"), 1;
        // A lost connection yields an empty line, which is not "." and so is caught inside the
        // loop.
        for (QByteArray line = c.ReadLine(); line != "."; line = c.ReadLine()) {
            if (c.lost_) return c.Fail("connection lost"), 1;
            // The two bytes count the CR LF that ReadLine strips.
            headerBytes += line.size() + 2;
        }
        // After the first reply the limit becomes 65, so window commands stay in flight.
        sendUpTo(answered + 1 + options.window);
    }
    c.socket_.write("QUIT\r\n");
    // The QUIT reply is read but not checked.
    c.ReadLine();
    std::printf("%d headers, %lld bytes\n", count, static_cast<long long>(headerBytes));
    return 0;
}

// The header scan of N generated messages on a private Dovecot, through a
// delay proxy of our own, side by side in one run:
//   - a minimal pipelined "TOP n 0" reader with a window of requests in
//     flight, and the same reader with every request in flight at once (the
//     bound for one connection),
//   - mpop reading every header through a filter (when installed),
//   - `veltrix scan --level 0`, the program's own header scan: without the
//     header cache, a first cycle that fills it, and a second cycle of the
//     unchanged mailbox that reads from it,
//   - `veltrix scan --level 2` (the text stage) without the cache,
//   - the window's scan ("Clean mails" in the real main window, offscreen)
//     at levels 0 and 2 without the cache,
//   - for the smaller mailboxes, a server without PIPELINING: the proxy takes
//     PIPELINING (and STLS) out of the capabilities, and mpop and Veltrix
//     read the headers one request at a time, without TLS.
// For every client: the wall time and the peak memory (ru_maxrss of that
// child); for Veltrix also the bytes the server sent it. Every server listens on 127.0.0.1 only and is stopped at the end.
//
//   bench_pop3scan [--messages 1000,10000] [--rtt 0,20] [--window 64]
//                  [--no-pipelining 1000]
//                  [--skip top,top-all,mpop,veltrix,level2,window,no-pipelining]
//                  [--veltrix PATH] [--serve SECONDS]
//
// --serve keeps the first message count's mailbox up for that many seconds
// instead of measuring: the proxy at the first round trip, an account in a
// home whose header cache a first cycle filled, and the command line that
// scans it printed, for profiling one client by hand.

#include "delayproxy.h"
#include "mailgenerator.h"
#include "support/dovecotserver.h"
#include "support/testcertificates.h"
#include "topreader.h"
#include "windowscan.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

struct Options {
    QList<int> messages{1000, 10000};
    QList<int> roundTrips{0, 20};
    int window = 64;
    QList<int> withoutPipelining{1000};  // the message counts that get the rows without PIPELINING
    QStringList skip;
    QString veltrix;
    int serveSeconds = 0;
};

struct Measured {
    double seconds = 0;
    long peakKiB = 0;
    long floorKiB = 0;  // this process's resident size when it forked the child
    int exitCode = -1;
    QByteArray output;  // standard output
    QByteArray errors;  // standard error, for a failed run
};

QList<int> NumbersOf(const QString& text) {
    QList<int> numbers;
    for (const QString& part : text.split(QLatin1Char(','), Qt::SkipEmptyParts))
        numbers << part.toInt();
    return numbers;
}

QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool WriteAll(const QString& path, const QByteArray& bytes, QFile::Permissions permissions) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        return false;
    return file.setPermissions(permissions);
}

long ResidentKiB() {
    long pages = 0, resident = 0;
    FILE* statm = std::fopen("/proc/self/statm", "r");
    if (!statm) return 0;
    if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(statm);
    return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

// Runs a program to its end and measures it alone: wall time, and the peak
// resident size of exactly that child (wait4), not of every child so far.
Measured Run(const QStringList& command, const std::map<std::string, std::string>& environment,
             const QString& scratch, const QByteArray& input = {}) {
    const QString inPath = scratch + QStringLiteral("/stdin");
    const QString outPath = scratch + QStringLiteral("/stdout");
    const QString errPath = scratch + QStringLiteral("/stderr");
    Measured m;
    if (!WriteAll(inPath, input, QFile::ReadOwner | QFile::WriteOwner)) return m;
    std::vector<std::string> args;
    for (const QString& arg : command)
        args.push_back(arg.toStdString());
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    const std::string in = inPath.toStdString(), out = outPath.toStdString(), err = errPath.toStdString();

    // A forked child starts with this process's pages, and the kernel counts
    // them in the child's peak (ru_maxrss keeps the largest size of the
    // process before and after exec). The proxy's buffers of a run with
    // delay leave this process large, though freed: they go back to the
    // system first, so a child's peak is its own (it cannot read below what
    // this process still holds, printed as the floor).
    ::malloc_trim(0);
    m.floorKiB = ResidentKiB();
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = ::fork();
    if (child == 0) {
        for (const auto& [name, value] : environment)
            ::setenv(name.c_str(), value.c_str(), 1);
        const int inFd = ::open(in.c_str(), O_RDONLY);
        const int outFd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int errFd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (inFd < 0 || outFd < 0 || errFd < 0) std::_Exit(126);
        ::dup2(inFd, 0);
        ::dup2(outFd, 1);
        ::dup2(errFd, 2);
        ::execv(argv[0], argv.data());
        std::_Exit(127);
    }
    if (child < 0) return m;
    int status = 0;
    rusage usage{};
    if (::wait4(child, &status, 0, &usage) != child) return m;
    m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    m.peakKiB = usage.ru_maxrss;
    m.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    m.output = ReadAll(outPath);
    m.errors = ReadAll(errPath);
    return m;
}

// The proxy runs its own event loop: the bench blocks in wait4 meanwhile.
class ProxyThread {
public:
    explicit ProxyThread(quint16 upstreamPort) : proxy_(new DelayProxy(upstreamPort)) {
        proxy_->moveToThread(&thread_);
        QObject::connect(&thread_, &QThread::finished, proxy_, &QObject::deleteLater);
        thread_.start();
        QMetaObject::invokeMethod(proxy_, &DelayProxy::Start, Qt::BlockingQueuedConnection, &port_);
    }
    ~ProxyThread() {
        QMetaObject::invokeMethod(proxy_, &DelayProxy::Stop, Qt::BlockingQueuedConnection);
        thread_.quit();
        thread_.wait();
    }
    quint16 Port() const { return port_; }
    void SetRoundTripMs(int ms) { proxy_->SetRoundTripMs(ms); }
    void SetHidePipelining(bool hide) { proxy_->SetHidePipelining(hide); }
    qint64 TakeBytesToClients() { return proxy_->TakeBytesToClients(); }

private:
    QThread thread_;
    DelayProxy* proxy_;
    quint16 port_ = 0;
};

struct Row {
    int messages = 0;
    int roundTrip = 0;
    QString client;
    Measured run;
    QString result;
};

void PrintRow(const Row& row) {
    std::printf("| %6d | %4d ms | %-34s | %9.2f s | %8.1f MB | %s\n", row.messages, row.roundTrip,
                qPrintable(row.client), row.run.seconds, row.run.peakKiB / 1024.0, qPrintable(row.result));
    std::fflush(stdout);
}

QString Tail(const QByteArray& text) {
    return QString::fromUtf8(text.right(300)).simplified();
}

class Bench {
public:
    Bench(const Options& options, const QString& self) : options_(options), self_(self) {}

    int RunAll() {
        QTemporaryDir root;
        if (!root.isValid()) return Fail("no temporary folder");
        root_ = root.path();
        TestCertificates certificates(root_);
        if (!certificates.error().isEmpty()) return Fail(certificates.error());
        ca_ = certificates.caCertificate();
        std::printf("| messages | RTT | client | time | peak memory | result\n");
        for (const int n : options_.messages) {
            currentMessages_ = n;
            DovecotOptions dovecotOptions;
            dovecotOptions.lockSession = false;
            // Without the sizes in the file names Dovecot reads the whole
            // mailbox (549 MB for 10,000 mails) at every login to count its
            // line ends, which a mailbox Dovecot delivered to never needs.
            dovecotOptions.sizesInNames = true;
            DovecotServer server(certificates.valid(), dovecotOptions);
            if (!server.start()) return Fail(server.error());
            std::fprintf(stderr, "generating %d messages...\n", n);
            MailGenerator generator;
            qint64 bytes = 0;
            for (int i = 1; i <= n; ++i) {
                const QByteArray mail = generator.Next(i);
                bytes += mail.size();
                if (!server.addMessage(mail)) return Fail(QStringLiteral("cannot write the Maildir"));
            }
            std::fprintf(stderr, "%d messages, %.1f MB\n", n, bytes / 1048576.0);
            ProxyThread proxy(server.pop3Port());
            if (proxy.Port() == 0) return Fail(QStringLiteral("the proxy cannot listen"));
            if (!SetUpVeltrix(proxy.Port())) return 1;
            // Dovecot indexes the Maildir and caches the sizes on the first
            // session: that session is not measured.
            const Measured warm = TopReader(proxy.Port(), options_.window);
            if (warm.exitCode != 0) return Fail(QStringLiteral("warm-up failed: ") + Tail(warm.errors));
            if (options_.serveSeconds > 0) return Serve(proxy);
            for (const int rtt : options_.roundTrips) {
                proxy.SetRoundTripMs(rtt);
                if (Wanted("top")) Report(n, rtt, TopRow(proxy.Port(), options_.window));
                if (Wanted("top-all")) Report(n, rtt, TopRow(proxy.Port(), n));
                if (Wanted("mpop")) Report(n, rtt, MpopRow(proxy.Port(), true));
                if (Wanted("veltrix")) {
                    // Without the header cache; then a first cycle that fills
                    // it and a second, unchanged one that reads from it.
                    for (const VeltrixCycle cycle : {VeltrixCycle::NoCache, VeltrixCycle::First, VeltrixCycle::Second})
                        Report(n, rtt, Received(proxy, [&] { return VeltrixRow(n, cycle, 0); }));
                }
                if (Wanted("level2")) Report(n, rtt, Received(proxy, [&] { return VeltrixRow(n, VeltrixCycle::NoCache, 2); }));
                if (Wanted("window")) {
                    for (const int level : {0, 2})
                        Report(n, rtt, Received(proxy, [&] { return WindowRow(n, level); }));
                }
                if (Wanted("no-pipelining") && options_.withoutPipelining.contains(n)) {
                    proxy.SetHidePipelining(true);
                    Report(n, rtt, MpopRow(proxy.Port(), false));
                    Report(n, rtt, Received(proxy, [&] {
                               Row row = VeltrixRow(n, VeltrixCycle::NoCache, 0);
                               row.client = QStringLiteral("no PIPELINING: ") + row.client;
                               return row;
                           }));
                    proxy.SetHidePipelining(false);
                }
            }
            server.stop();
        }
        return 0;
    }

private:
    int Fail(const QString& text) {
        std::fprintf(stderr, "bench_pop3scan: %s\n", qPrintable(text));
        return 1;
    }

    int Serve(ProxyThread& proxy) {
        proxy.SetRoundTripMs(options_.roundTrips.value(0));
        const Row first = VeltrixRow(currentMessages_, VeltrixCycle::First, 0);
        if (first.run.exitCode != 0) return Fail(QStringLiteral("the first cycle failed: ") + first.result);
        std::printf("serving %d messages for %d s, +%d ms; scan with:\n"
                    "VELTRIX_CA_FILE=%s %s --home %s scan --level 0\n",
                    currentMessages_, options_.serveSeconds, options_.roundTrips.value(0), qPrintable(ca_),
                    qPrintable(options_.veltrix), qPrintable(home_));
        std::fflush(stdout);
        QThread::sleep(options_.serveSeconds);
        return 0;
    }

    bool Wanted(const char* name) const { return !options_.skip.contains(QLatin1String(name)); }

    // A Veltrix row with the bytes the server sent through the proxy meanwhile.
    template <class Measure>
    Row Received(ProxyThread& proxy, Measure measure) {
        proxy.TakeBytesToClients();
        Row row = measure();
        row.result += QStringLiteral(", %1 MB received").arg(proxy.TakeBytesToClients() / 1048576.0, 0, 'f', 2);
        return row;
    }

    void Report(int n, int rtt, Row row) {
        row.messages = n;
        row.roundTrip = rtt;
        if (row.run.floorKiB > 0) row.result += QStringLiteral(", floor %1 MB").arg(row.run.floorKiB / 1024.0, 0, 'f', 1);
        PrintRow(row);
    }

    Measured TopReader(quint16 port, int window) {
        return Run({self_, QStringLiteral("--top-reader"), QString::number(port), QStringLiteral("tester"),
                    QStringLiteral("s3cret-Pass"), ca_, QString::number(window)},
                   {}, root_);
    }

    // window: requests in flight; the message count puts every one in flight.
    Row TopRow(quint16 port, int window) {
        Row row{0,
                0,
                window >= currentMessages_
                    ? QStringLiteral("TOP n 0 reader, all in flight")
                    : QStringLiteral("pipelined TOP n 0 reader (%1 in flight)").arg(window),
                TopReader(port, window),
                {}};
        row.result = row.run.exitCode == 0 ? QString::fromUtf8(row.run.output).trimmed()
                                           : QStringLiteral("FAILED: ") + Tail(row.run.errors);
        return row;
    }

    // tls: STLS as for Veltrix; without it mpop logs in in plain text, as
    // Veltrix does on 127.0.0.1 when the server offers no STLS.
    Row MpopRow(quint16 port, bool tls) {
        Row row{0, 0,
                tls ? QStringLiteral("mpop, headers through a filter")
                    : QStringLiteral("no PIPELINING: mpop, headers through a filter"),
                {}, {}};
        const QString mpop = QStandardPaths::findExecutable(QStringLiteral("mpop"));
        if (mpop.isEmpty()) {
            row.result = QStringLiteral("not installed (scripts/install-deps.sh --bench)");
            return row;
        }
        const QString folder = root_ + QStringLiteral("/mpop");
        QDir().mkpath(folder);
        QFile::remove(folder + QStringLiteral("/uidls"));
        // Every header goes through the filter, which reads it and says
        // "skip": nothing is retrieved or deleted.
        const QString config = QStringLiteral(
                                   "account bench\n"
                                   "host 127.0.0.1\nport %1\nuser tester\npassword s3cret-Pass\nauth user\n"
                                   "%2"
                                   "only_new off\nkeep on\nuidls_file %3/uidls\nreceived_header off\n"
                                   "filter cat >/dev/null; exit 2\n"
                                   "delivery mbox %3/mbox\n"
                                   "account default : bench\n")
                                   .arg(port)
                                   .arg(tls ? QStringLiteral("tls on\ntls_starttls on\ntls_trust_file %1\n").arg(ca_)
                                            : QStringLiteral("tls off\n"),
                                        folder);
        if (!WriteAll(folder + QStringLiteral("/mpoprc"), config.toUtf8(),
                      QFile::ReadOwner | QFile::WriteOwner)) {
            row.result = QStringLiteral("cannot write its configuration");
            return row;
        }
        row.run = Run({mpop, QStringLiteral("-C"), folder + QStringLiteral("/mpoprc"), QStringLiteral("-q")},
                      {}, root_);
        row.result = row.run.exitCode == 0
                         ? QStringLiteral("ok")
                         : QStringLiteral("FAILED (exit %1): ").arg(row.run.exitCode) + Tail(row.run.errors);
        return row;
    }

    bool SetUpVeltrix(quint16 port) {
        home_ = root_ + QStringLiteral("/home");
        QDir(home_).removeRecursively();
        QDir().mkpath(home_);
        const Measured set =
            Run({options_.veltrix, QStringLiteral("--home"), home_, QStringLiteral("accounts"),
                 QStringLiteral("set"), QStringLiteral("1"), QStringLiteral("--server"),
                 QStringLiteral("127.0.0.1"), QStringLiteral("--email"),
                 QStringLiteral("tester@example.invalid"), QStringLiteral("--user"), QStringLiteral("tester"),
                 QStringLiteral("--port"), QString::number(port)},
                {}, root_);
        const Measured password =
            Run({options_.veltrix, QStringLiteral("--home"), home_, QStringLiteral("accounts"),
                 QStringLiteral("password"), QStringLiteral("1")},
                {}, root_, "s3cret-Pass\n");
        if (set.exitCode != 0 || password.exitCode != 0) {
            Fail(QStringLiteral("cannot set up the account: ") + Tail(set.errors + password.errors));
            return false;
        }
        return true;
    }

    enum class VeltrixCycle {
        NoCache,  // "Headercache" off in autopilot.csv
        First,    // the cache on and empty: it is filled
        Second,   // the cache as the first cycle left it
    };

    // The header cache's switch, and (for a first cycle) no cache file.
    bool PrepareCycle(VeltrixCycle cycle) {
        const QString data = home_ + QStringLiteral("/data/");
        if (cycle != VeltrixCycle::Second) {
            QDir folder(data);
            for (const QString& name : folder.entryList({QStringLiteral("headers-*.cache")}, QDir::Files))
                folder.remove(name);
        }
        const QByteArray keep = cycle == VeltrixCycle::NoCache ? "off" : "on";
        return WriteAll(data + QStringLiteral("autopilot.csv"),
                        "Dryrun,Brakemails,Brakepercent,Brakemailbox,Headercache\r\noff,200,50,20," + keep + "\r\n",
                        QFile::ReadOwner | QFile::WriteOwner);
    }

    Row VeltrixRow(int n, VeltrixCycle cycle, int level) {
        const char* names[] = {"no cache", "1st cycle", "2nd cycle"};
        Row row{0, 0, QStringLiteral("veltrix scan --level %1, %2").arg(level).arg(QLatin1String(names[int(cycle)])),
                {}, {}};
        if (!PrepareCycle(cycle)) {
            row.result = QStringLiteral("cannot write autopilot.csv");
            return row;
        }
        row.run = Run({options_.veltrix, QStringLiteral("--home"), home_, QStringLiteral("scan"),
                       QStringLiteral("--level"), QString::number(level)},
                      {{"VELTRIX_CA_FILE", ca_.toStdString()}}, root_);
        const int rows = int(row.run.output.count('\n'));
        row.result = row.run.exitCode == 0 && rows == n
                         ? QStringLiteral("%1 rows").arg(rows)
                         : QStringLiteral("FAILED (exit %1, %2 rows): ").arg(row.run.exitCode).arg(rows) +
                               Tail(row.run.errors);
        return row;
    }

    // The window's scan of the same mailbox, without the cache.
    Row WindowRow(int n, int level) {
        Row row{0, 0, QStringLiteral("the window's scan, level %1, no cache").arg(level), {}, {}};
        if (!PrepareCycle(VeltrixCycle::NoCache)) {
            row.result = QStringLiteral("cannot write autopilot.csv");
            return row;
        }
        row.run = Run({self_, QStringLiteral("--window-scan"), home_, QString::number(level)},
                      {{"VELTRIX_CA_FILE", ca_.toStdString()}, {"QT_QPA_PLATFORM", "offscreen"}}, root_);
        const QString output = QString::fromUtf8(row.run.output).trimmed();
        row.result = row.run.exitCode == 0 && output.startsWith(QString::number(n) + QLatin1Char(' '))
                         ? output
                         : QStringLiteral("FAILED (exit %1): %2 ").arg(row.run.exitCode).arg(output) +
                               Tail(row.run.errors);
        return row;
    }

    Options options_;
    QString self_;
    QString root_;
    QString ca_;
    QString home_;
    int currentMessages_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    // The window's scan needs a QApplication of its own, made before any other.
    if (argc == 4 && std::string(argv[1]) == "--window-scan")
        return RunWindowScan(argc, argv, QString::fromLocal8Bit(argv[2]), std::atoi(argv[3]));
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() >= 6 && args[1] == QLatin1String("--top-reader")) {
        TopReaderOptions reader{quint16(args[2].toUInt()), args[3], args[4], args[5],
                                args.size() > 6 ? args[6].toInt() : 64};
        return RunTopReader(reader);
    }

    Options options;
    options.veltrix = QCoreApplication::applicationDirPath() + QStringLiteral("/veltrix");
    for (int i = 1; i + 1 < args.size(); i += 2) {
        const QString& name = args[i];
        const QString& value = args[i + 1];
        if (name == QLatin1String("--messages"))
            options.messages = NumbersOf(value);
        else if (name == QLatin1String("--rtt"))
            options.roundTrips = NumbersOf(value);
        else if (name == QLatin1String("--window"))
            options.window = value.toInt();
        else if (name == QLatin1String("--no-pipelining"))
            options.withoutPipelining = NumbersOf(value);
        else if (name == QLatin1String("--skip"))
            options.skip = value.split(QLatin1Char(','));
        else if (name == QLatin1String("--veltrix"))
            options.veltrix = value;
        else if (name == QLatin1String("--serve"))
            options.serveSeconds = value.toInt();
        else {
            std::fprintf(stderr,
                         "usage: bench_pop3scan [--messages 1000,10000] [--rtt 0,20] [--window 64]\n"
                         "                      [--no-pipelining 1000]\n"
                         "                      [--skip top,top-all,mpop,veltrix,level2,window,no-pipelining]\n"
                         "                      [--veltrix PATH] [--serve SECONDS]\n");
            return 2;
        }
    }
    if (!DovecotServer::isAvailable()) {
        std::fprintf(stderr, "bench_pop3scan: Dovecot is not installed (scripts/install-deps.sh --bench)\n");
        return 1;
    }
    return Bench(options, QCoreApplication::applicationFilePath()).RunAll();
}

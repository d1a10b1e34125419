// The contact import on inputs shaped to be slow: a folder of 4,000 vCard
// files, and single files of N folded lines, N quoted-printable soft breaks
// and N lines that end in '=' without any colon. Prints the time of each read,
// so that a reader that is not linear in its input shows at once as the time
// growing faster than N.
//   bench_import [--folds N,N,...] [--files N]

#include "contacts/addressbook.h"
#include "contacts/books.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>


namespace {

QByteArray Card(int n) {
    return "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Person " + QByteArray::number(n) + "\r\nEMAIL:person" +
           QByteArray::number(n) + "@example.org\r\nEND:VCARD\r\n";
}

// One card whose note is folded over `lines` continuation lines.
QByteArray FoldedCard(int lines) {
    QByteArray card = "BEGIN:VCARD\r\nVERSION:3.0\r\nNOTE:folded";
    for (int i = 0; i < lines; ++i)
        card += "\r\n x";
    return card + "\r\nEMAIL:folded@example.org\r\nEND:VCARD\r\n";
}

// One quoted-printable note joined from `lines` soft line breaks.
QByteArray SoftBreakCard(int lines) {
    QByteArray card = "BEGIN:VCARD\r\nVERSION:2.1\r\nNOTE;ENCODING=QUOTED-PRINTABLE:soft";
    for (int i = 0; i < lines; ++i)
        card += "=\r\nx";
    return card + "\r\nEMAIL:soft@example.org\r\nEND:VCARD\r\n";
}

// Lines ending in '=' without a colon, each folded onto the one before.
QByteArray EqualsWithoutColon(int lines) {
    QByteArray card = "BEGIN:VCARD\r\nVERSION:2.1\r\nX-NOTE";
    for (int i = 0; i < lines; ++i)
        card += "=\r\n x";
    return card + "\r\nEND:VCARD\r\n" + Card(1);
}

double Seconds(const std::function<void()>& run) {
    const auto start = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void Report(const char* what, int n, qint64 bytes, double seconds, int addresses) {
    std::printf("%-28s %9d %10.1f KB %9.3f s  %d address(es)\n", what, n, bytes / 1024.0, seconds, addresses);
}

void ReadFile(const QTemporaryDir& dir, const char* what, int n, const QByteArray& bytes) {
    const QString path = dir.filePath(QStringLiteral("bench.vcf"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return;
    }
    file.close();
    AddressBook book;
    const double seconds = Seconds([&] { book.Open({{BookKind::VCardFile, path}}); });
    Report(what, n, bytes.size(), seconds, book.Count());
}

std::vector<int> Numbers(const QString& list) {
    std::vector<int> numbers;
    for (const QString& part : list.split(u',', Qt::SkipEmptyParts))
        numbers.push_back(part.toInt());
    return numbers;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QString folds = QStringLiteral("25000,50000,100000,200000");
    int files = 4000;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--folds"))
            folds = args[i + 1];
        else if (args[i] == QLatin1String("--files"))
            files = args[i + 1].toInt();
    }
    QTemporaryDir dir;
    if (!dir.isValid()) return 1;

    std::printf("%-28s %9s %13s %11s\n", "input", "N", "size", "time");
    const QString folder = dir.filePath(QStringLiteral("folder"));
    QDir().mkpath(folder);
    qint64 total = 0;
    for (int n = 0; n < files; ++n) {
        QFile file(folder + QStringLiteral("/%1.vcf").arg(n, 5, 10, QLatin1Char('0')));
        const QByteArray card = Card(n);
        if (!file.open(QIODevice::WriteOnly) || file.write(card) != card.size()) return 1;
        total += card.size();
    }
    AddressBook book;
    const double seconds = Seconds([&] { book.Open({{BookKind::VCardFolder, folder}}); });
    Report("folder of vCard files", files, total, seconds, book.Count());

    for (const int n : Numbers(folds)) {
        ReadFile(dir, "folded lines", n, FoldedCard(n));
        ReadFile(dir, "soft line breaks", n, SoftBreakCard(n));
        ReadFile(dir, "'=' lines without a colon", n, EqualsWithoutColon(n));
    }
    return 0;
}

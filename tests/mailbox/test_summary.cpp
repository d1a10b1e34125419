// The mail summary the header scan derives from a TOP reply, and the same
// summary derived from a saved .eml file.

#include "classify/mailgrid.h"
#include "mailbox/summary.h"

#include <QtTest>

using Lines = std::vector<std::string>;
// Registers the vector of strings as a Qt metatype so that QTest::addColumn<Lines> and QFETCH can
// carry whole header replies as one column of a data row.
Q_DECLARE_METATYPE(Lines)

namespace {

// A TOP n 0 reply as the header session delivers it: a first line, the given
// header lines, the blank line and the "." line.
Lines Top(std::initializer_list<const char*> headers, const char* first = "Return-Path: <a@b>") {
    // The first line is kept apart from the header lines because the scan treats the first line
    // differently from the others. For example, Top({"Subject: x"}) gives {"Return-Path: <a@b>",
    // "Subject: x", "", "."}.
    Lines lines{first};
    lines.insert(lines.end(), headers.begin(), headers.end());
    lines.emplace_back("");
    lines.emplace_back(".");
    return lines;
}

// Converts results to QByteArray so that they compare directly with the QByteArray columns of the
// data tables.
QByteArray Q(const std::string& s) {
    return QByteArray::fromStdString(s);
}

}  // namespace

// Each slot ending in _data fills a table, and QtTest runs the slot of the same name without the
// suffix once for every row of that table.
class TestSummary : public QObject {
    Q_OBJECT
private slots:
    void fields_data();
    void fields();
    void findOrder_data();
    void findOrder();
    void date_data();
    void date();
    void monthCarriedOverBetweenMessages();
    void marker_data();
    void marker();
    void savedMail_data();
    void savedMail();
};

// The columns hold the expected fields. Subject and From keep the blank after the colon, while To
// drops the whole "To: " prefix. When nothing is found, the defaults are "No Subject", an empty
// From, "No Reciever", "Mailsubject" and "No date".
void TestSummary::fields_data() {
    QTest::addColumn<Lines>("lines");
    QTest::addColumn<QByteArray>("subject");
    QTest::addColumn<QByteArray>("from");
    QTest::addColumn<QByteArray>("to");
    QTest::addColumn<QByteArray>("id");
    QTest::addColumn<QByteArray>("date");

    // The Message-ID comes back cut to 20 characters: "<" plus ten digits plus nine letters. The
    // date comes back rewritten as year-month-day.
    QTest::newRow("ordinary mail") << Top({"From: Ann <ann@x.org>", "To: bob@y.org", "Subject: Hello",
                                           "Message-ID: <0123456789abcdefghijkl@x.org>",
                                           "Date: Mon, 14 Dec 2026 13:41:34 +0000"})
                                   << QByteArray(" Hello") << QByteArray(" Ann <ann@x.org>")
                                   << QByteArray("bob@y.org") << QByteArray("<0123456789abcdefghi")
                                   << QByteArray("2026-12-14");
    QTest::newRow("nothing found") << Top({"X-Other: 1"}) << QByteArray("No Subject") << QByteArray()
                                   << QByteArray("No Reciever") << QByteArray("Mailsubject")
                                   << QByteArray("No date");
    // This row and the next draw the line: a colon with nothing after it counts as missing, but a
    // single blank after it is kept as the value " ".
    QTest::newRow("empty subject value")
        << Top({"Subject:"}) << QByteArray("No Subject") << QByteArray() << QByteArray("No Reciever")
        << QByteArray("Mailsubject") << QByteArray("No date");
    QTest::newRow("blank subject stays a blank")
        << Top({"Subject: "}) << QByteArray(" ") << QByteArray() << QByteArray("No Reciever")
        << QByteArray("Mailsubject") << QByteArray("No date");
    // Each field keeps the last matching line, so " second" and " b" win over the earlier values.
    QTest::newRow("last of two subjects wins")
        << Top({"Subject: first", "From: a", "Subject: second", "From: b"}) << QByteArray(" second")
        << QByteArray(" b") << QByteArray("No Reciever") << QByteArray("Mailsubject")
        << QByteArray("No date");
    // Subject and From are matched with exact case, so these upper- and lower-case variants are
    // not found at all.
    QTest::newRow("subject and from prefixes are case-sensitive")
        << Top({"SUBJECT: shouting", "from: quiet"}) << QByteArray("No Subject") << QByteArray()
        << QByteArray("No Reciever") << QByteArray("Mailsubject") << QByteArray("No date");
    // To, Message-ID and Date are matched regardless of case. The date line here has no weekday
    // and still converts.
    QTest::newRow("to, id and date prefixes ignore case")
        << Top({"to: low@x", "MESSAGE-id: <abc>", "DATE: 14 Jan 2027 10:00:00"}) << QByteArray("No Subject")
        << QByteArray() << QByteArray("low@x") << QByteArray("<abc>") << QByteArray("2027-01-14");
    QTest::newRow("to without blank after colon is not found")
        << Top({"To:bob@y.org"}) << QByteArray("No Subject") << QByteArray() << QByteArray("No Reciever")
        << QByteArray("Mailsubject") << QByteArray("No date");
    // This row and the next show that To is searched in a way that skips a hit on the first line,
    // while Subject and From are found on any line, the first one included.
    QTest::newRow("to on the first line counts as missing")
        << Top({"Subject: s"}, "To: first@x") << QByteArray(" s") << QByteArray() << QByteArray("No Reciever")
        << QByteArray("Mailsubject") << QByteArray("No date");
    QTest::newRow("subject on the first line is still the subject")
        << Top({"From: f"}, "Subject: top") << QByteArray(" top") << QByteArray(" f")
        << QByteArray("No Reciever") << QByteArray("Mailsubject") << QByteArray("No date");

    // Subject and From are written without a blank after the colon, so the expected values are
    // exactly the first 80 's' and the first 60 'f'. To needs "To: ", and its value after the
    // prefix is cut to 40 characters.
    const std::string longSubject(100, 's');
    const std::string longFrom(100, 'f');
    const std::string longTo(100, 't');
    Lines longLines = Top({});
    // The lines are inserted after the first line so that the first line stays "Return-Path" and
    // cannot hide the To match.
    longLines.insert(longLines.begin() + 1, {"Subject:" + longSubject, "From:" + longFrom, "To: " + longTo});
    QTest::newRow("cuts at 80, 60 and 40 characters")
        << longLines << Q(longSubject.substr(0, 80)) << Q(longFrom.substr(0, 60)) << Q(longTo.substr(0, 40))
        << QByteArray("Mailsubject") << QByteArray("No date");
}

// Besides the five fields, this checks that the number and size arguments are passed through
// unchanged and that HeaderLines holds the reply exactly as given. The empty last argument means
// that no month is carried in from an earlier message.
void TestSummary::fields() {
    QFETCH(Lines, lines);
    QFETCH(QByteArray, subject);
    QFETCH(QByteArray, from);
    QFETCH(QByteArray, to);
    QFETCH(QByteArray, id);
    QFETCH(QByteArray, date);

    const MailSummary s = SummarizeHeader(lines, 7, 12345, "");
    QCOMPARE(Q(s.MailSubject), subject);
    QCOMPARE(Q(s.MailFrom), from);
    QCOMPARE(Q(s.MailTo), to);
    QCOMPARE(Q(s.MailId), id);
    QCOMPARE(Q(s.MailDate), date);
    QCOMPARE(s.MailNumber, 7);
    QCOMPARE(s.MailSize, 12345);
    QCOMPARE(s.HeaderLines, lines);
}

// The rows fix the search order. Lines from the fourth onward are tried first, then the search
// wraps to the first, second and third lines. A hit on the first line during the wrap ends the
// search with -1. Example: {"To: 0","To: 1","To: 2","c","."} finds nothing from index 3, then
// meets index 0 first and gives -1.
void TestSummary::findOrder_data() {
    QTest::addColumn<Lines>("lines");
    QTest::addColumn<int>("index");

    QTest::newRow("fourth line before the second") << Lines{"a", "To: 1", "b", "To: 3", "."} << 3;
    QTest::newRow("wraps round to the second line") << Lines{"a", "b", "To: 2", "c", "."} << 2;
    QTest::newRow("first-line match hides later ones of the first three")
        << Lines{"To: 0", "To: 1", "To: 2", "c", "."} << -1;
    QTest::newRow("fourth line wins over the first") << Lines{"To: 0", "b", "c", "To: 3"} << 3;
    QTest::newRow("short reply") << Lines{"x", "To: 1"} << 1;
    QTest::newRow("empty") << Lines{} << -1;
    // The last line "To:" is shorter than the four-character prefix "To: ", so it cannot match and
    // the result is -1.
    QTest::newRow("shorter line than the prefix") << Lines{"a", "b", "c", "To:"} << -1;
}

// -1 is the result when no line is found or when a first-line hit hides the later ones.
void TestSummary::findOrder() {
    QFETCH(Lines, lines);
    QFETCH(int, index);
    QCOMPARE(FindHeaderLine(lines, "To: "), index);
}

// monthBefore is the month carried in from an earlier message, and monthAfter is the month
// expected afterwards. A recognised month name replaces the carried month. An unrecognised one
// leaves it and is used in its place, as "Dez" with "07" gives "2026-07-14".
void TestSummary::date_data() {
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QByteArray>("monthBefore");
    QTest::addColumn<QByteArray>("date");
    QTest::addColumn<QByteArray>("monthAfter");

    QTest::newRow("weekday") << QByteArray("Date: Mon, 14 Dec 2026 13:41:34 +0000") << QByteArray()
                             << QByteArray("2026-12-14") << QByteArray("12");
    QTest::newRow("one-digit day") << QByteArray("Date: Mon, 4 Dec 2026 13:41:34") << QByteArray()
                                   << QByteArray("2026-12-04") << QByteArray("12");
    QTest::newRow("no weekday") << QByteArray("Date: 14 Dec 2026 13:41:34") << QByteArray()
                                << QByteArray("2026-12-14") << QByteArray("12");
    // The conversion reads fixed columns: without a weekday a one-digit day
    // shifts the year out of place, and the scan shows no date for it.
    QTest::newRow("no weekday, one-digit day") << QByteArray("Date: 4 Mar 2026 13:41:34") << QByteArray("11")
                                               << QByteArray("No date") << QByteArray("11");
    // Extra blanks after "Date:" are skipped before the fixed columns are read.
    QTest::newRow("two blanks after the colon") << QByteArray("Date:  Mon, 14 Dec 2026") << QByteArray()
                                                << QByteArray("2026-12-14") << QByteArray("12");
    // A 1999 year gives "No date", yet the month "12" is still taken from the line.
    QTest::newRow("year 1999") << QByteArray("Date: Fri, 31 Dec 1999 23:59:59") << QByteArray()
                               << QByteArray("No date") << QByteArray("12");
    QTest::newRow("unknown month keeps the old one")
        << QByteArray("Date: Mon, 14 Dez 2026 13:41:34") << QByteArray("07") << QByteArray("2026-07-14")
        << QByteArray("07");
    QTest::newRow("month names are case-sensitive")
        << QByteArray("Date: Mon, 14 DEC 2026 13:41:34") << QByteArray("05") << QByteArray("2026-05-14")
        << QByteArray("05");
    // A prefix with nothing after it gives "No date" and leaves the carried month untouched.
    QTest::newRow("bare prefix") << QByteArray("Date: ") << QByteArray("01") << QByteArray("No date")
                                 << QByteArray("01");
    // The columns must hold four digits of year and two of day: a short year
    // would otherwise read as "2-02-03", and a year cut by the line end as "202".
    QTest::newRow("one-digit year") << QByteArray("Date: Mon, 3 Feb 2") << QByteArray()
                                    << QByteArray("No date") << QByteArray("02");
    // "202" is cut by the line end and is rejected like the one-digit year above, while the month
    // "02" is still recorded.
    QTest::newRow("three-digit year")
        << QByteArray("Date: Mon, 3 Feb 202") << QByteArray() << QByteArray("No date") << QByteArray("02");
    // The letter O inside "2O26" makes the year non-numeric, so no date is produced.
    QTest::newRow("year with a letter") << QByteArray("Date: Mon, 13 Feb 2O26 10:00") << QByteArray()
                                        << QByteArray("No date") << QByteArray("02");
    QTest::newRow("day not a number") << QByteArray("Date: Mon, 1x Feb 2026 10:00") << QByteArray()
                                      << QByteArray("No date") << QByteArray("02");
    // An unknown month name with no carried month gives "No date", and the month stays empty.
    QTest::newRow("no month seen yet") << QByteArray("Date: Mon, 14 Dez 2026 13:41:34") << QByteArray()
                                       << QByteArray("No date") << QByteArray();
    QTest::newRow("garbage") << QByteArray("Date: tomorrow") << QByteArray() << QByteArray("No date")
                             << QByteArray();
}

// Each row runs through two paths. ConvertMailDate updates the month through its reference
// argument. SummarizeHeader returns the same outcome in MailMonth and also keeps the raw line in
// MailDateLine.
void TestSummary::date() {
    QFETCH(QByteArray, line);
    QFETCH(QByteArray, monthBefore);
    QFETCH(QByteArray, date);
    QFETCH(QByteArray, monthAfter);

    std::string month = monthBefore.toStdString();
    QCOMPARE(Q(ConvertMailDate(line.toStdString(), month)), date);
    QCOMPARE(Q(month), monthAfter);

    const MailSummary s = SummarizeHeader(Top({line.constData()}), 1, 0, monthBefore.toStdString());
    QCOMPARE(Q(s.MailDate), date);
    QCOMPARE(Q(s.MailMonth), monthAfter);
    QCOMPARE(Q(s.MailDateLine), line);
}

// The month flows from one summary to the next. The first message sets "02". The second has no
// Date line and passes "02" on unchanged. The third has the unknown name "Foo" and falls back to
// "02", giving "2026-02-09".
void TestSummary::monthCarriedOverBetweenMessages() {
    const MailSummary first = SummarizeHeader(Top({"Date: Sun, 1 Feb 2026 10:00:00"}), 1, 0, "");
    const MailSummary noDate = SummarizeHeader(Top({"Subject: x"}), 2, 0, first.MailMonth);
    const MailSummary odd =
        SummarizeHeader(Top({"Date: Mon, 9 Foo 2026 10:00:00"}), 3, 0, noDate.MailMonth);
    QCOMPARE(noDate.MailDate, std::string("No date"));
    QCOMPARE(noDate.MailMonth, std::string("02"));
    QCOMPARE(odd.MailDate, std::string("2026-02-09"));
}

// For the Bad side, the rows show a mark whenever a line after the first contains "multipart" or
// "html" in lower case, anywhere in the line, even inside a Subject.
void TestSummary::marker_data() {
    QTest::addColumn<Lines>("lines");
    QTest::addColumn<bool>("marked");

    QTest::newRow("plain") << Top({"Content-Type: text/plain"}) << false;
    QTest::newRow("multipart") << Top({"Content-Type: multipart/alternative;"}) << true;
    QTest::newRow("html") << Top({"Content-Type: text/html"}) << true;
    QTest::newRow("only on the first line") << Top({"Subject: x"}, "X-Type: multipart") << false;
    QTest::newRow("case-sensitive") << Top({"Content-Type: text/HTML"}) << false;
    QTest::newRow("anywhere in a later line") << Top({"Subject: my html page"}) << true;
}

// Only the value "x" counts as marked. An empty optional or any other string counts as unmarked.
void TestSummary::marker() {
    QFETCH(Lines, lines);
    QFETCH(bool, marked);
    MailSummary mail;
    mail.HeaderLines = lines;
    QCOMPARE(ScanMarker(GridSide::Bad, mail) == std::optional<std::string>("x"), marked);
}

// A saved file is cut at its first blank line. The body's "Subject: in the body" must not reach
// the header lines. The result ends with "" and "." just as a TOP reply does.
void TestSummary::savedMail_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<Lines>("headerLines");

    const QByteArray header =
        "Return-Path: <a@b>\nFrom: Ann\nTo: bob@y\nSubject: Hi\nDate: Fri, 2 Jan 2026 10:00:00\n";
    const Lines expected{"Return-Path: <a@b>",
                         "From: Ann",
                         "To: bob@y",
                         "Subject: Hi",
                         "Date: Fri, 2 Jan 2026 10:00:00",
                         "",
                         "."};

    // Line feeds alone end lines, and the blank line that separates the body is kept as the ""
    // entry.
    QTest::newRow("LF") << header + "\nSubject: in the body\n" << expected;
    QByteArray crlf = header + "\nSubject: in the body\n";
    crlf.replace("\n", "\r\n");
    // CR LF line ends are stripped, so the expected lines are the same as with LF.
    QTest::newRow("CR LF") << crlf << expected;
    // Without a blank line there is no "" entry, and only "." is appended. A final line that lacks
    // its line end is still taken.
    QTest::newRow("no body, no final line end")
        << QByteArray("From: Ann\r\nSubject: Hi") << Lines{"From: Ann", "Subject: Hi", "."};
    // An empty file still yields the lone "." terminator.
    QTest::newRow("empty file") << QByteArray() << Lines{"."};
}

// MailSize is the byte count of the whole file, body included. The fields are compared with
// SummarizeHeader over the expected lines, so both paths must derive the same summary.
void TestSummary::savedMail() {
    QFETCH(QByteArray, file);
    QFETCH(Lines, headerLines);

    const MailSummary s = SummarizeSavedMail(file.toStdString(), 3, "");
    QCOMPARE(s.HeaderLines, headerLines);
    QCOMPARE(s.MailSize, int(file.size()));
    QCOMPARE(s.MailNumber, 3);
    const MailSummary viaTop = SummarizeHeader(headerLines, 3, int(file.size()), "");
    QCOMPARE(s.MailSubject, viaTop.MailSubject);
    QCOMPARE(s.MailTo, viaTop.MailTo);
    QCOMPARE(s.MailDate, viaTop.MailDate);
}

// Builds a main that runs the test object without a GUI application. The moc include is needed
// because the Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestSummary)
#include "test_summary.moc"

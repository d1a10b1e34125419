/*
 * Serves a POP3 mailbox on loopback. Start reads each .eml file once into messages_ in CR LF form,
 * or AddMessage adds bytes, and listen picks a free port. incomingConnection gives every socket a
 * Session; OnReadyRead splits the buffered input into lines, offers each to Intercept, and Answer
 * routes it by command and login state to Authorization, Transaction or Update. Each session fixes
 * its numbering of message ids at login and keeps its DELE marks to itself. Only Update (QUIT)
 * erases marked messages from the shared messages_ map and deletes their files, so other sessions
 * then get nullptr from MessageAt for those numbers.
 */
#include "demo/demoserver.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QTcpSocket>

#include <algorithm>

namespace {

// RFC 1939 allows 255 octets a command; a client far beyond that is not a POP3 client.
constexpr qsizetype MaxCommandLength = 1024;

// The lines of a message, without their line ends.
QList<QByteArray> LinesOf(const QByteArray& bytes) {
    // split leaves one empty piece after a final '\n': "a\r\nb\r\n" gives "a\r", "b\r", "" and
    // ends as "a", "b". Empty input gives no lines. Only the last empty piece is dropped, so inner
    // blank lines such as the end of the header stay.
    QList<QByteArray> lines = bytes.split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    for (QByteArray& line : lines) {
        if (line.endsWith('\r')) line.chop(1);
    }
    return lines;
}

// A multi-line reply's body: every line ended by CR LF, a leading '.' doubled, then the "." line.
QByteArray Stuffed(const QList<QByteArray>& lines) {
    // A line starting with '.' gets one more so the client cannot take it for the end mark: ".x"
    // goes out as "..x". An empty list yields just ".\r\n".
    QByteArray out;
    for (const QByteArray& line : lines)
        out += (line.startsWith('.') ? "." + line : line) + "\r\n";
    return out + ".\r\n";
}

// The header, its blank line, and the first bodyLines lines of the body (TOP n m).
QList<QByteArray> TopLines(const QByteArray& bytes, int bodyLines) {
    // The first empty line ends the header. With the blank at index 3, TOP n 2 keeps mid(0, 6):
    // three header lines, the blank and two body lines; mid stops at the end when the body is
    // shorter. Without a blank line the whole message is sent.
    const QList<QByteArray> lines = LinesOf(bytes);
    const qsizetype blank = lines.indexOf(QByteArray());
    if (blank < 0) return lines;
    return lines.mid(0, blank + 1 + bodyLines);
}

// A message as it goes over the wire: lines ended by CR LF whatever the file used.
QByteArray WireForm(const QByteArray& fileBytes) {
    // Files with bare LF, CR LF or no final line end all come out with CR LF after every line, so
    // each stored message already has the form that LIST, STAT and RETR take their sizes from.
    QByteArray out;
    for (const QByteArray& line : LinesOf(fileBytes))
        out += line + "\r\n";
    return out;
}

// UIDL's id for a file: its name when that is a valid id (RFC 1939: 1 to 70
// characters 0x21 to 0x7E), else a digest of the name. Either stays the same
// for the file in every session.
QByteArray UniqueIdOf(const QString& fileName) {
    // The bytes are checked, not the characters: any non-ASCII letter in the name has UTF-8 bytes
    // outside 0x21 to 0x7E whether char is signed or not, so it fails. The hex SHA-1 digest is 40
    // characters of 0-9 and a-f, so it is always a valid id.
    const QByteArray name = fileName.toUtf8();
    const bool valid = !name.isEmpty() && name.size() <= 70 &&
                       std::all_of(name.begin(), name.end(), [](char c) { return c > 0x20 && c < 0x7f; });
    return valid ? name : QCryptographicHash::hash(name, QCryptographicHash::Sha1).toHex();
}

// True only for a whole positive decimal: toInt sets ok false for text like "2x" or an empty
// argument, and 0 or negatives are refused, so message numbers start at 1. TOP checks "0" on its
// own for that reason.
bool ParseNumber(const QByteArray& text, int& number) {
    bool ok = false;
    number = text.toInt(&ok);
    return ok && number > 0;
}

}  // namespace

DemoServer::DemoServer(QByteArray userName, QByteArray password, QObject* parent)
    : QTcpServer(parent), userName_(std::move(userName)), password_(std::move(password)) {}

// Each socket is a child of the server and its lambdas capture this; disconnecting them keeps the
// disconnected handler from touching sessions_ while the server is being destroyed.
DemoServer::~DemoServer() {
    // Sessions still open end without UPDATE: their marks are forgotten, as on a lost connection.
    for (QTcpSocket* socket : findChildren<QTcpSocket*>())
        socket->disconnect(this);
}

// Ids follow name order from wherever nextId_ stands, which fixes both each session's numbering
// and the order of Messages. One unreadable file makes the start fail, with the files read before
// it already in messages_.
bool DemoServer::Start(const QString& mailFolder) {
    const QDir folder(mailFolder);
    if (!folder.exists()) return false;
    for (const QString& name : folder.entryList({QStringLiteral("*.eml")}, QDir::Files, QDir::Name)) {
        QFile file(folder.filePath(name));
        if (!file.open(QIODevice::ReadOnly)) return false;
        messages_.insert(nextId_++, {file.fileName(), WireForm(file.readAll()), UniqueIdOf(name)});
    }
    return Start();
}

bool DemoServer::Start() {
    // Port 0 lets the system choose a free port; Port reads it back after listen.
    return listen(QHostAddress::LocalHost, 0);
}

// The uid is built from the id, so the message given id 3 is "uid-3" in every session, even after
// earlier ones are removed.
void DemoServer::AddMessage(const QByteArray& bytes) {
    const int id = nextId_++;
    messages_.insert(id, {QString(), bytes, "uid-" + QByteArray::number(id)});
}

void DemoServer::RemoveMessage(const QByteArray& bytes) {
    // Every stored message with exactly these bytes goes, duplicates included. Ids are never
    // reused, so a session that numbered it at login gets -ERR for that number.
    messages_.removeIf([&bytes](const auto& entry) { return entry.value().Bytes == bytes; });
}

QList<QByteArray> DemoServer::Messages() const {
    QList<QByteArray> out;
    // QMap iterates in ascending id order, which is the order of adding.
    for (const Message& message : messages_)
        out.append(message.Bytes);
    return out;
}

QStringList DemoServer::FileNames() const {
    QStringList names;
    for (const Message& message : messages_) {
        // Messages held in memory have no path and are left out.
        if (!message.Path.isEmpty()) names.append(QFileInfo(message.Path).fileName());
    }
    return names;
}

// The base server lets every line through to Answer.
bool DemoServer::Intercept(QTcpSocket*, int, const QByteArray&) {
    return false;
}

QByteArray DemoServer::LoginRefusal(const QByteArray& user, const QByteArray& password) const {
    // Both must match byte for byte; an empty result admits the login.
    if (user == userName_ && password == password_) return {};
    return "-ERR [AUTH] invalid user name or password";
}

QList<QByteArray> DemoServer::Capabilities() const {
    return {"USER", "TOP", "UIDL"};
}

int DemoServer::LoggedInSessions() const {
    // Counts sessions whose PASS succeeded and that have not sent QUIT; a dropped connection
    // leaves sessions_ at once.
    return int(std::count_if(sessions_.cbegin(), sessions_.cend(),
                             [](const Session& session) { return session.LoggedIn; }));
}

void DemoServer::AnswerAsUsual(QTcpSocket* socket, const QByteArray& line) {
    // The session may already be gone, for example after QUIT on the same socket; the line is then
    // dropped.
    if (sessions_.contains(socket)) Answer(socket, sessions_[socket], line);
}

void DemoServer::incomingConnection(qintptr descriptor) {
    // The socket is the server's child; the disconnected handler below removes its session and
    // frees it with deleteLater, since the socket is still emitting the signal.
    auto* socket = new QTcpSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    Session session;
    // Session numbers start at 1 and count every accepted connection, which ConnectionCount reads
    // back.
    session.Number = nextSession_++;
    sessions_.insert(socket, session);
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] { OnReadyRead(socket); });
    connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
        sessions_.remove(socket);
        socket->deleteLater();
    });
    socket->write("+OK Veltrix demo mailbox ready\r\n");
}

void DemoServer::OnReadyRead(QTcpSocket* socket) {
    if (!sessions_.contains(socket)) return;
    // Data arrives in arbitrary pieces, so it gathers in the buffer until a line end appears;
    // several lines from one read are answered in order.
    sessions_[socket].Buffer += socket->readAll();
    // An answer may end the session: look it up anew for each line.
    while (sessions_.contains(socket)) {
        Session& session = sessions_[socket];
        const qsizetype end = session.Buffer.indexOf('\n');
        if (end < 0) {
            // Only an unfinished line is limited: more than 1024 buffered bytes without '\n' close
            // the connection, while a complete line of any length is still answered.
            if (session.Buffer.size() > MaxCommandLength) socket->disconnectFromHost();
            return;
        }
        QByteArray line = session.Buffer.left(end);
        session.Buffer.remove(0, end + 1);
        // Both CR LF and bare LF end a command.
        if (line.endsWith('\r')) line.chop(1);
        if (!Intercept(socket, session.Number, line)) Answer(socket, session, line);
    }
}

void DemoServer::Answer(QTcpSocket* socket, Session& session, const QByteArray& line) {
    // Words are split on single spaces; the command is compared upper-cased, so "retr 1" works,
    // while the arguments keep their case.
    const QList<QByteArray> words = line.split(' ');
    const QByteArray command = words.value(0).toUpper();
    // CAPA and QUIT are answered in either state; NOOP only after login, otherwise it falls to
    // Authorization and gets the log-in reply.
    if (command == "CAPA") {
        QByteArray reply = "+OK capability list follows\r\n";
        for (const QByteArray& capability : Capabilities())
            reply += capability + "\r\n";
        socket->write(reply + ".\r\n");
    } else if (command == "NOOP" && session.LoggedIn) {
        socket->write("+OK\r\n");
    } else if (command == "QUIT") {
        Update(socket, session);
    } else if (!session.LoggedIn) {
        // The argument is the rest of the line after the command and one space, so a password may
        // hold spaces; for a bare "PASS" it is empty.
        Authorization(socket, session, command, line.mid(command.size() + 1));
    } else {
        Transaction(socket, session, command, words);
    }
}

void DemoServer::Authorization(QTcpSocket* socket, Session& session, const QByteArray& command,
                               const QByteArray& argument) {
    // USER always answers +OK and replaces any earlier name, so a wrong name shows only at PASS.
    if (command == "USER") {
        session.User = argument;
        socket->write("+OK\r\n");
    } else if (command == "PASS" && !session.User.isEmpty()) {
        const QByteArray refusal = LoginRefusal(session.User, argument);
        if (!refusal.isEmpty()) {
            // A refused login clears the name, so the next attempt must send USER again.
            session.User.clear();
            socket->write(refusal + "\r\n");
            return;
        }
        session.LoggedIn = true;
        // The session numbers the messages that exist now: message n is Ids[n-1]. Messages added
        // later stay invisible to it.
        session.Ids = messages_.keys();
        socket->write("+OK logged in\r\n");
    } else {
        socket->write("-ERR log in first (USER, PASS)\r\n");
    }
}

void DemoServer::Transaction(QTcpSocket* socket, Session& session, const QByteArray& command,
                             const QList<QByteArray>& words) {
    if (command == "STAT") return Stat(socket, session);
    // LIST and UIDL without an argument give the whole listing; with one they fall through to the
    // single-message reply below.
    if (command == "LIST" && words.size() == 1) return List(socket, session);
    if (command == "UIDL" && words.size() == 1) return UniqueIdList(socket, session);
    if (command == "RSET") {
        session.Marked.clear();
        socket->write("+OK\r\n");
        return;
    }
    if (command != "LIST" && command != "TOP" && command != "RETR" && command != "DELE" &&
        command != "UIDL") {
        socket->write("-ERR unknown command\r\n");
        return;
    }
    // The five commands left need a message number as second word; a missing, non-numeric,
    // out-of-range, marked or erased one gets "-ERR no such message".
    int id = 0;
    const Message* message = MessageAt(session, words.value(1), &id);
    if (!message) {
        socket->write("-ERR no such message\r\n");
        return;
    }
    // The size is that of the stored CR LF form, before dot-stuffing.
    const QByteArray size = QByteArray::number(message->Bytes.size());
    int bodyLines = 0;
    if (command == "LIST") {
        socket->write("+OK " + words.value(1) + " " + size + "\r\n");
    } else if (command == "TOP" && words.size() == 3 &&
               (words.at(2) == "0" || ParseNumber(words.at(2), bodyLines))) {
        // TOP needs exactly two arguments; "0" is accepted apart because ParseNumber refuses it,
        // and sends the header and blank line only. Any other second argument ends in the usage
        // reply.
        socket->write("+OK\r\n" + Stuffed(TopLines(message->Bytes, bodyLines)));
    } else if (command == "UIDL") {
        socket->write("+OK " + words.value(1) + " " + message->UniqueId + "\r\n");
    } else if (command == "RETR") {
        socket->write("+OK " + size + " octets\r\n" + Stuffed(LinesOf(message->Bytes)));
    } else if (command == "DELE") {
        // DELE only marks the id for this session; a second DELE of the same number gets -ERR
        // since MessageAt skips marked ids, and RSET clears the marks.
        session.Marked.insert(id);
        socket->write("+OK message " + words.value(1) + " deleted\r\n");
    } else {
        socket->write("-ERR usage: TOP msg n\r\n");
    }
}

void DemoServer::Stat(QTcpSocket* socket, const Session& session) {
    int count = 0;
    qsizetype octets = 0;
    // Marked or erased numbers are skipped: with three numbered messages and number 2 marked, STAT
    // gives "+OK 2" and the sizes of 1 and 3 added.
    for (int n = 1; n <= session.Ids.size(); ++n) {
        if (const Message* message = MessageAt(session, QByteArray::number(n))) {
            ++count;
            octets += message->Bytes.size();
        }
    }
    socket->write("+OK " + QByteArray::number(count) + " " + QByteArray::number(octets) + "\r\n");
}

void DemoServer::List(QTcpSocket* socket, const Session& session) {
    QByteArray reply = "+OK scan listing follows\r\n";
    // Each line keeps the session's number, so after DELE 2 the listing shows 1 and 3 with a gap.
    for (int n = 1; n <= session.Ids.size(); ++n) {
        if (const Message* message = MessageAt(session, QByteArray::number(n)))
            reply += QByteArray::number(n) + " " + QByteArray::number(message->Bytes.size()) + "\r\n";
    }
    socket->write(reply + ".\r\n");
}

void DemoServer::UniqueIdList(QTcpSocket* socket, const Session& session) {
    QByteArray reply = "+OK unique-id listing follows\r\n";
    for (int n = 1; n <= session.Ids.size(); ++n) {
        if (const Message* message = MessageAt(session, QByteArray::number(n)))
            reply += QByteArray::number(n) + " " + message->UniqueId + "\r\n";
    }
    socket->write(reply + ".\r\n");
}

// Message n of the session: not marked, and not removed by another session's QUIT.
const DemoServer::Message* DemoServer::MessageAt(const Session& session, const QByteArray& number,
                                                 int* id) const {
    int n = 0;
    // n must lie in 1 to Ids.size(); ParseNumber already refused 0 and negatives.
    if (!ParseNumber(number, n) || n > session.Ids.size()) return nullptr;
    const int messageId = session.Ids.at(n - 1);
    const auto found = messages_.constFind(messageId);
    // A marked id counts as gone for this session only; an id missing from messages_ was erased by
    // another session's QUIT or by RemoveMessage.
    if (session.Marked.contains(messageId) || found == messages_.constEnd()) return nullptr;
    // id is optional; Transaction asks for it so DELE can mark it.
    if (id) *id = messageId;
    return &found.value();
}

void DemoServer::Update(QTcpSocket* socket, Session& session) {
    bool removedAll = true;
    // Marked ids already erased elsewhere are skipped. A message with a file is erased from memory
    // only once its file is removed, so a file that cannot be deleted stays served and turns the
    // reply to -ERR; messages held in memory are just erased.
    for (int id : std::as_const(session.Marked)) {
        const auto found = messages_.constFind(id);
        if (found == messages_.constEnd()) continue;
        if (!found->Path.isEmpty() && !QFile::remove(found->Path)) {
            removedAll = false;
            continue;
        }
        messages_.erase(found);
    }
    // The marks are cleared and the session logs out even on -ERR, and the connection closes after
    // the reply either way.
    session.Marked.clear();
    session.LoggedIn = false;
    socket->write(removedAll ? "+OK bye\r\n" : "-ERR some deleted messages not removed\r\n");
    socket->disconnectFromHost();
}

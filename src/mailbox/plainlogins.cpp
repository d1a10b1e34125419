/*
 * Keeps one yes/no answer per host in a CSV file beside the configuration file. Answer and
 * Remember each reload the whole file into a fresh table, so no state is cached between calls.
 * Remember updates the host's row, or appends a new one, and then saves the file.
 */
#include "mailbox/plainlogins.h"

#include "tables/tmlb2.h"

#include <QFileInfo>

namespace {

bool LoadAnswers(const std::string& file, TMlb2& table) {
    table.Separator = ',';
    if (QFileInfo::exists(QString::fromStdString(file)) && table.LoadCsv(file)) return true;
    // A missing or unreadable file becomes an empty table with both fields, so Remember can still
    // append a row and create the file.
    table.Clear();
    table.AddField("Host");
    table.AddField("Allowed");
    return false;
}

// Rows are numbered from 1, so 0 can mean the host has no row.
int FindHost(TMlb2& table, const std::string& host) {
    for (int r = 1; r <= table.RecordCount(); ++r) {
        if (table.CellText(1, r) == host) return r;
    }
    return 0;
}

}  // namespace

PlainTextLogins::PlainTextLogins(const std::string& confFile) {
    const std::size_t slash = confFile.rfind('/');
    // Example: "/home/u/conf.csv" gives "/home/u/plainlogin.csv", and a bare "conf.csv" gives
    // "plainlogin.csv", a path relative to the working directory.
    file_ = (slash == std::string::npos ? std::string() : confFile.substr(0, slash + 1)) + "plainlogin.csv";
}

std::optional<bool> PlainTextLogins::Answer(const std::string& host) const {
    TMlb2 table;
    LoadAnswers(file_, table);
    if (FindHost(table, host) == 0) return std::nullopt;
    // Any stored value other than "on" reads as false.
    return table.GetFieldValue("Allowed") == "on";
}

bool PlainTextLogins::Remember(const std::string& host, bool allowed) {
    TMlb2 table;
    LoadAnswers(file_, table);
    if (FindHost(table, host) == 0) {
        table.AppendRecord();
        table.GoToLastRecord();
        table.SetFieldValue("Host", host);
    }
    table.SetFieldValue("Allowed", allowed ? "on" : "off");
    return table.SaveCsv(file_);
}

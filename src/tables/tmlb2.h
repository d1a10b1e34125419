#pragma once
// TMlb2: one comma-separated table file held in memory.
//
// Ordered named fields, ordered records numbered from 1, and a current record.
// All values are byte strings; a value that was never set ("none") and an empty
// value are the same thing here, as every caller treats them alike.
//
// The engine knows nothing of what the files mean (see datafiles.h) and uses no Qt.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class TMlb2 {
public:
    TMlb2() = default;

    char Separator = ';';  // callers set ',' right after creating a table
    char Quote = '"';

    // Permission bits for files written by SaveCsv. Unset: an existing file keeps
    // its mode, a new one gets 0666 less the umask.
    std::optional<unsigned> FileMode;

    void Clear();

    // Fields, numbered from 1.
    void AddField(std::string_view name);
    int FieldCount() const;
    std::string FieldName(int i) const;           // empty when i is out of range
    std::string FieldType(int i) const;           // "STRING" or "FLOAT"; empty when out of range
    int FieldIndex(std::string_view name) const;  // the first field of that name; 0 when none
    bool SetFieldType(int i, std::string_view type);

    // Records, numbered from 1, and the current record.
    void AppendRecord();  // never moves the current record
    int RecordCount() const;
    bool IsEmpty() const;
    int CurrentRecord() const;
    bool GoToRecord(int n);
    bool GoToLastRecord();
    bool DeleteRecord(int n);
    bool DeleteCurrentRecord();

    // Values of the current record.
    std::string GetFieldValue(std::string_view name) const;
    bool SetFieldValue(std::string_view name, std::string_view value);
    std::string GetValueAt(int i) const;
    bool SetValueAt(int i, std::string_view value);
    std::string CellText(int i, int n);  // makes record n current

    // Read-only access for bulk readers (the classifier's list matching):
    // value of field i in record n, without moving the current record.
    const std::string& Value(int i, int n) const;

    // Bumped by every change of fields, records or values; lets readers that
    // build an index over a table know when to rebuild it.
    std::uint64_t Revision() const { return revision_; }

    bool LoadCsv(const std::string& path);
    // Replaces the table with the one in `bytes`, the contents of a table file.
    void ParseCsv(std::string_view bytes);
    // Writes the whole table through a temporary file in the same folder that is
    // flushed, synced and renamed over the old file. On failure the old file is
    // untouched and the result is false. Leaves the last record current.
    [[nodiscard]] bool SaveCsv(const std::string& path);

    // The exact bytes SaveCsv writes (also moves the current record to the last).
    std::string ToCsv();

private:
    std::vector<std::string> names_;
    std::vector<std::string> types_;
    // A record holds its values up to the last one set; the fields after it are
    // empty. A table of many fields and many short lines stays small.
    std::vector<std::vector<std::string>> records_;
    int current_ = 0;
    std::uint64_t revision_ = 0;
};

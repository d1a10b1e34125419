#include "tables/tmlb2.h"

#include "tables/safefile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <string>

namespace {

const std::string kStringType = "STRING";
const std::string kFloatType = "FLOAT";

// ---------------------------------------------------------------------------
// Reading

enum class Delimiter {
    Separator,
    LineFeed,
    EndOfFile
};

struct Field {
    std::string Text;
    Delimiter End = Delimiter::EndOfFile;  // what ended the field
    bool WasQuoted = false;
};

// Splits the file's bytes into fields, one call per field.
class Tokenizer {
public:
    Tokenizer(std::string_view bytes, char separator, char quote)
        : bytes_(bytes), separator_(separator), quote_(quote) {}

    bool AtEnd() const { return pos_ >= bytes_.size(); }

    // True when nothing but spaces, carriage returns and zero bytes remains. Such
    // a tail is the padding after the last line feed, not a record of its own.
    bool OnlyBlankTail() const {
        return bytes_.find_first_not_of(std::string_view(" \r\0", 3), pos_) == std::string::npos;
    }

    Field Next() {
        Field field;
        bool inQuotes = false;
        while (pos_ < bytes_.size()) {
            const char c = bytes_[pos_++];
            if (c == '\0') continue;
            if (inQuotes) {
                if (c != quote_)
                    field.Text += c;
                else if (pos_ < bytes_.size() && bytes_[pos_] == quote_)
                    field.Text += bytes_[pos_++];
                else
                    inQuotes = false;  // what follows the closing quote joins this field
                continue;
            }
            if (c == quote_) {
                inQuotes = true;
                field.WasQuoted = true;
            } else if (c == separator_) {
                field.End = Delimiter::Separator;
                return field;
            } else if (c == '\n') {
                field.End = Delimiter::LineFeed;
                return field;
            } else if (c != ' ' && c != '\r') {
                field.Text += c;  // bare spaces vanish: an unquoted "John Smith" reads as one word
            }
        }
        field.End = Delimiter::EndOfFile;
        return field;
    }

private:
    std::string_view bytes_;
    std::size_t pos_ = 0;
    char separator_;
    char quote_;
};

bool EndsLine(const Field& field) {
    return field.End != Delimiter::Separator;
}

bool ReadWholeFile(const std::string& path, std::string& bytes) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    std::string data;
    char buffer[65536];
    bool ok = true;
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            data.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            ok = false;  // e.g. a folder: it opens but cannot be read
            break;
        }
    }
    ::close(fd);
    if (ok) bytes = std::move(data);
    return ok;
}

// ---------------------------------------------------------------------------
// Writing

std::string DoubledQuotes(std::string_view value, char quote) {
    std::string out;
    out.reserve(value.size());
    for (char c : value) {
        out += c;
        if (c == quote) out += quote;
    }
    return out;
}

// Every line ends with CR LF, also a line break inside a value. A line feed that
// already follows a carriage return is left alone, so a multi-line value read
// from a file is written back exactly as it was read instead of gaining a CR on
// every save.
std::string WithCrLf(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    for (char c : text) {
        if (c == '\n' && (out.empty() || out.back() != '\r')) out += '\r';
        out += c;
    }
    return out;
}

}  // namespace

// ---------------------------------------------------------------------------
// Fields

void TMlb2::Clear() {
    names_.clear();
    types_.clear();
    records_.clear();
    current_ = 0;
    ++revision_;
}

void TMlb2::AddField(std::string_view name) {
    names_.emplace_back(name);
    types_.push_back(kStringType);
    ++revision_;
}

int TMlb2::FieldCount() const {
    return static_cast<int>(names_.size());
}

std::string TMlb2::FieldName(int i) const {
    return i >= 1 && i <= FieldCount() ? names_[i - 1] : std::string();
}

std::string TMlb2::FieldType(int i) const {
    return i >= 1 && i <= FieldCount() ? types_[i - 1] : std::string();
}

bool TMlb2::SetFieldType(int i, std::string_view type) {
    if (i < 1 || i > FieldCount() || (type != kStringType && type != kFloatType)) return false;
    types_[i - 1] = type;
    ++revision_;
    return true;
}

int TMlb2::FieldIndex(std::string_view name) const {
    for (int i = 0; i < FieldCount(); ++i)
        if (names_[i] == name) return i + 1;
    return 0;
}

// ---------------------------------------------------------------------------
// Records and the current record

void TMlb2::AppendRecord() {
    records_.emplace_back();
    ++revision_;
}

int TMlb2::RecordCount() const {
    return static_cast<int>(records_.size());
}

bool TMlb2::IsEmpty() const {
    return records_.empty();
}

int TMlb2::CurrentRecord() const {
    return current_;
}

bool TMlb2::GoToRecord(int n) {
    if (n < 1 || n > RecordCount()) return false;
    current_ = n;
    return true;
}

bool TMlb2::GoToLastRecord() {
    return GoToRecord(RecordCount());
}

bool TMlb2::DeleteRecord(int n) {
    if (n < 1 || n > RecordCount()) return false;
    records_.erase(records_.begin() + (n - 1));
    ++revision_;
    return true;
}

// The number stays, so it now names the record that followed the deleted one;
// past the end the last record takes over; an emptied table keeps the number.
bool TMlb2::DeleteCurrentRecord() {
    if (!DeleteRecord(current_)) return false;
    if (current_ > RecordCount() && RecordCount() > 0) current_ = RecordCount();
    return true;
}

// ---------------------------------------------------------------------------
// Values

const std::string& TMlb2::Value(int i, int n) const {
    static const std::string empty;
    if (i < 1 || i > FieldCount() || n < 1 || n > RecordCount()) return empty;
    const std::vector<std::string>& record = records_[n - 1];
    return static_cast<std::size_t>(i) <= record.size() ? record[i - 1] : empty;
}

std::string TMlb2::GetValueAt(int i) const {
    return Value(i, current_);
}

bool TMlb2::SetValueAt(int i, std::string_view value) {
    if (i < 1 || i > FieldCount() || current_ < 1 || current_ > RecordCount()) return false;
    std::vector<std::string>& record = records_[current_ - 1];
    if (static_cast<std::size_t>(i) > record.size()) {
        if (value.empty()) return true;  // unset and empty are the same
        record.resize(static_cast<std::size_t>(i));
    }
    record[i - 1] = value;
    ++revision_;
    return true;
}

std::string TMlb2::GetFieldValue(std::string_view name) const {
    return GetValueAt(FieldIndex(name));
}

bool TMlb2::SetFieldValue(std::string_view name, std::string_view value) {
    return SetValueAt(FieldIndex(name), value);
}

std::string TMlb2::CellText(int i, int n) {
    if (!GoToRecord(n)) return {};
    return GetValueAt(i);
}

// ---------------------------------------------------------------------------
// Files

bool TMlb2::LoadCsv(const std::string& path) {
    std::string bytes;
    if (!ReadWholeFile(path, bytes)) return false;
    ParseCsv(bytes);
    return true;
}

void TMlb2::ParseCsv(std::string_view bytes) {
    Clear();
    Tokenizer tokens(bytes, Separator, Quote);

    // Header: one field per non-empty name; an empty position adds nothing.
    Field name;
    do {
        name = tokens.Next();
        if (!name.Text.empty()) AddField(name.Text);
    } while (!EndsLine(name));

    while (!tokens.AtEnd() && !tokens.OnlyBlankTail()) {
        AppendRecord();  // even a blank line is a record
        GoToLastRecord();
        Field field;
        for (int k = 1; !EndsLine(field) || k == 1; ++k) {
            field = tokens.Next();
            if (k == 1 && FieldCount() >= 1) {
                // Each line's first value retypes field 1, so the last line decides.
                if (!field.Text.empty())
                    types_[0] = field.WasQuoted ? kStringType : kFloatType;
                else if (!field.WasQuoted)
                    types_[0] = kStringType;
            }
            if (!field.Text.empty() && k <= FieldCount()) {
                std::vector<std::string>& record = records_.back();
                record.resize(static_cast<std::size_t>(k));
                record[k - 1] = std::move(field.Text);
            }
        }
    }
    ++revision_;
}

std::string TMlb2::ToCsv() {
    std::string out;
    if (FieldCount() > 0) {
        for (int i = 1; i <= FieldCount(); ++i) {
            if (i > 1) out += Separator;
            out += Quote + names_[i - 1] + Quote;  // names are written as they are
        }
        out += '\n';
        for (int n = 1; n <= RecordCount(); ++n) {
            for (int i = 1; i <= FieldCount(); ++i) {
                if (i > 1) out += Separator;
                const std::string value = DoubledQuotes(CellText(i, n), Quote);
                out += types_[i - 1] == kStringType ? Quote + value + Quote : value;
            }
            if (types_.back() == kFloatType) out += Separator;
            out += '\n';
        }
    }
    GoToLastRecord();
    return WithCrLf(out);
}

bool TMlb2::SaveCsv(const std::string& path) {
    // A save that writes nothing leaves the current record where it was.
    const int before = current_;
    if (WriteFileSafely(path, ToCsv(), FileMode)) return true;
    current_ = before;
    return false;
}

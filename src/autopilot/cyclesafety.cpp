/*
 * Parses the autopilot's safety record from a loaded table and decides whether a cycle's planned
 * deletions trip the brake. ReadCycleSafety fills a local CycleSafety field by field and copies it
 * out only once every field is valid, so a bad record leaves the caller's settings as they were.
 * BrakeReason then tests a cycle's count against those limits, the absolute count first and the
 * share of the mailbox second.
 */
#include "autopilot/cyclesafety.h"

#include "accounts/accountstore.h"

namespace {

std::string Value(const TMlb2& table, const char* field) {
    const int index = table.FieldIndex(field);
    // FieldIndex counts from 1, so 0 or less means the field is missing; a missing field or an
    // empty table gives an empty string for the caller to reject.
    return index > 0 && table.RecordCount() > 0 ? table.Value(index, 1) : std::string();
}

std::string Wrong(const std::string& fileName, const char* field, const std::string& value,
                  const char* want) {
    return fileName + ": field \"" + field + "\" of record 1 must be " + want + ", but holds \"" + value +
           "\"";
}

bool ReadCount(const TMlb2& table, const std::string& fileName, const char* field, int& target,
               std::string& error) {
    const std::string value = Value(table, field);
    int number = 0;
    if (!ParseDecimal(value, number) || number < 0) {
        error = Wrong(fileName, field, value, "a whole number of 0 or more");
        return false;
    }
    target = number;
    return true;
}

}  // namespace

std::string ReadCycleSafety(const TMlb2& table, const std::string& fileName, CycleSafety& safety) {
    // Parsing goes into a local copy: an error returned partway through leaves the caller's
    // settings untouched.
    CycleSafety read;
    std::string error;
    const std::string dryRun = Value(table, "Dryrun");
    if (dryRun != "on" && dryRun != "off") return Wrong(fileName, "Dryrun", dryRun, "\"on\" or \"off\"");
    read.DryRun = dryRun == "on";
    // The checks short-circuit, so only the first bad count is reported.
    if (!ReadCount(table, fileName, "Brakemails", read.BrakeMails, error) ||
        !ReadCount(table, fileName, "Brakepercent", read.BrakePercent, error) ||
        !ReadCount(table, fileName, "Brakemailbox", read.BrakeMailbox, error))
        return error;
    safety = read;
    return {};
}

std::optional<std::string> BrakeReason(int toDelete, int mailboxCount, const CycleSafety& safety) {
    const std::string count = std::to_string(toDelete);
    if (toDelete > safety.BrakeMails)
        return "Brake: " + count + " mails to delete, more than the limit of " +
               std::to_string(safety.BrakeMails) + " (\"Brakemails\"); nothing deleted";
    // In 64 bits: a share of a huge mailbox must not overflow.
    const long long share = static_cast<long long>(toDelete) * 100;
    // The share test avoids division: with the defaults, 11 of 21 mails gives 1100 > 50 * 21 =
    // 1050 and brakes, while 10 of 21 gives 1000 and passes. A mailbox of exactly 20 is not over
    // BrakeMailbox, so only the 200-mail limit applies to it.
    if (mailboxCount > safety.BrakeMailbox &&
        share > static_cast<long long>(safety.BrakePercent) * mailboxCount)
        return "Brake: " + count + " of " + std::to_string(mailboxCount) + " mails to delete, more than " +
               std::to_string(safety.BrakePercent) + " % (\"Brakepercent\"); nothing deleted";
    return std::nullopt;
}

#pragma once
// The user's answers to "this server offers no TLS: send the password in plain
// text?", one per host, kept in plainlogin.csv beside conf.csv ("Host",
// "Allowed" = "on"/"off"). The window asks once per host; the command line and
// the autopilot only read the stored answer.

#include <optional>
#include <string>

class PlainTextLogins {
public:
    // confFile: the path of conf.csv; the answers live in the same folder.
    explicit PlainTextLogins(const std::string& confFile);

    std::optional<bool> Answer(const std::string& host) const;
    [[nodiscard]] bool Remember(const std::string& host, bool allowed);

    const std::string& File() const { return file_; }

private:
    std::string file_;
};

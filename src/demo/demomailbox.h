#pragma once
// The demo mailbox of `veltrix --demo`: the bundled sample mails (data/demo)
// served by a loopback POP3 server, and a started-up program folder set up to
// clean them: one demo account and lists filled so that every kind of verdict
// shows at the default spam level.
//
// The program folder is the caller's, a fresh temporary one: the demo never
// sees the user's own data. Deleting in the demo removes mails from the demo
// copy (demo-mailbox/ in that folder), never from data/demo.

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "demo/demoserver.h"

struct AppState;

inline constexpr char DemoNotice[] = "Demo mailbox: nothing here is real mail";
inline constexpr char DemoEmail[] = "demo@veltrix.invalid";
inline constexpr char DemoUserName[] = "demo";
inline constexpr char DemoPassword[] = "demo-password";
// The demo copy of the sample mails, inside the program folder.
inline constexpr char DemoMailFolder[] = "demo-mailbox";

class DemoError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The arguments of a demo run: "--demo", alone or with "--home DIR" before or
// after it. The home is empty for a plain "--demo"; nullopt: not a demo run.
std::optional<std::string> DemoArguments(const std::vector<std::string>& args);

// Before Startup on the demo's fresh folder: with --home DIR the demo starts
// from the settings of DIR (its data/conf.csv: language, colours, hints), read
// and never written. The accounts, lists and log of DIR stay out of the demo,
// which changes its own account and lists. Throws DemoError when DIR is no
// folder or its settings cannot be read or copied.
void SeedDemoFolder(const std::string& demoFolder, const std::string& userFolder);

// Runs after Startup(state, folder) on a fresh folder, once the application
// object exists: copies the sample mails into the folder, starts the server
// and selects the demo account. The server lives as long as the returned
// object. Throws DemoError when the sample mails are missing or nothing listens.
std::unique_ptr<DemoServer> StartDemoMailbox(AppState& state);

// veltrix: the program entry. Without a command it opens the window; with one it
// runs the command line.

#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdlib>
#include <optional>

#include "app/startup.h"
#include "cli/cli.h"
#include "demo/demomailbox.h"
#include "tables/printable.h"
#include "ui/rundesktop.h"

namespace {

// The folder of the veltrix executable: the program folder of a build or a portable copy.
std::string ExecutableFolder() {
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath().toStdString();
}

// `veltrix` and `veltrix --home DIR` open the window; anything else is a command line.
bool WantsWindow(const Args& args, std::string& home) {
    if (args.empty()) return true;
    if (args.size() == 2 && args[0] == "--home" && !args[1].empty()) {
        home = args[1];
        return true;
    }
    return false;
}

// The window's folder without --home. A folder made now is named on standard
// error, where a window started from a terminal shows it.
std::string ChooseWindowHome(const ProgramFolderSources& sources) {
    const ProgramFolder folder = ChooseProgramFolder(sources, true);
    if (folder.Created)
        std::cerr << "veltrix: keeping your data in " << Printable(folder.Path) << " (made it now)\n";
    return folder.Path;
}

bool HasDisplay() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        if (const char* value = std::getenv(name); value && *value) return true;
    return false;
}

// `veltrix --demo`: the window on the demo mailbox, in a program folder of its
// own that goes when the window closes, so the user's data is never touched.
// With --home DIR the demo takes the settings of DIR (only reading them).
int RunDemo(int argc, char** argv, const std::string& userHome) {
    const QTemporaryDir home(QDir::tempPath() + "/veltrix-demo-XXXXXX");
    if (!home.isValid()) {
        std::cerr << "veltrix: cannot create a folder for the demo: " << home.errorString().toStdString()
                  << "\n";
        return 1;
    }
    const std::string demoFolder = home.path().toStdString();
    const DesktopSetup demo{
        [](AppState& state) -> std::unique_ptr<QObject> { return StartDemoMailbox(state); }, DemoNotice,
        [&demoFolder, &userHome] {
            if (!userHome.empty()) SeedDemoFolder(demoFolder, userHome);
            return demoFolder;
        }};
    return RunDesktop(argc, argv, demoFolder, demo);
}

}  // namespace

int main(int argc, char* argv[]) {
    const Args args(argv + 1, argv + argc);
    const ProgramFolderSources sources = ProgramFolderSources::FromEnvironment(ExecutableFolder());
    std::string home;
    if (const std::optional<std::string> demoHome = DemoArguments(args)) {
        if (HasDisplay()) return RunDemo(argc, argv, *demoHome);
        std::cerr << "veltrix: the demo opens a window, and there is no display to open it on.\n";
        return 1;
    }
    if (WantsWindow(args, home)) {
        if (HasDisplay()) {
            DesktopSetup setup;
            if (home.empty()) setup.ChooseHome = [&sources] { return ChooseWindowHome(sources); };
            return RunDesktop(argc, argv, home, setup);
        }
        std::cerr << "veltrix: no display to open the window on; the command line works without one.\n\n";
    }
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("Veltrix");
    CliContext cli{std::cout, std::cerr, std::cin, isatty(STDIN_FILENO) != 0};
    cli.OutIsTerminal = isatty(STDOUT_FILENO) != 0;
    return RunCommandLine(args, sources, cli);
}

// veltrix: the program entry. Without a command it opens the window; with one it
// runs the command line.

#include <unistd.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <cstdlib>

#include "cli/cli.h"
#include "ui/rundesktop.h"

namespace {

// The program folder by default: the folder of the veltrix executable.
std::string ExecutableFolder() {
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath().toStdString();
}

// `veltrix` and `veltrix --home DIR` open the window; anything else is a command line.
bool WantsWindow(const Args& args, std::string& home) {
    if (args.empty()) return true;
    if (args.size() == 2 && args[0] == "--home") {
        home = args[1];
        return true;
    }
    return false;
}

bool HasDisplay() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        if (const char* value = std::getenv(name); value && *value) return true;
    return false;
}

}  // namespace

int main(int argc, char* argv[]) {
    const Args args(argv + 1, argv + argc);
    std::string home = ExecutableFolder();
    if (WantsWindow(args, home)) {
        if (HasDisplay()) return RunDesktop(argc, argv, home);
        std::cerr << "veltrix: no display to open the window on; the command line works without one.\n\n";
    }
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("Veltrix");
    CliContext cli{std::cout, std::cerr, std::cin, isatty(STDIN_FILENO) != 0};
    return RunCommandLine(args, ExecutableFolder(), cli);
}

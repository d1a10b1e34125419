// veltrix: the program entry. With a command it runs the command line.

#include <unistd.h>

#include <QCoreApplication>

#include "cli/cli.h"

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("Veltrix");
    Args args(argv + 1, argv + argc);
    CliContext cli{std::cout, std::cerr, std::cin, isatty(STDIN_FILENO) != 0};
    return RunCommandLine(args, QCoreApplication::applicationDirPath().toStdString(), cli);
}

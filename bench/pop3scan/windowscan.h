#pragma once
// The window's own scan: the real main window, offscreen, in a program folder
// set up beforehand (an account, its password), runs "Clean mails" at a spam
// level and ends when the scan has ended. Prints the rows of both grids and
// the seconds from the click to the end; returns a process exit code.

#include <QString>

int RunWindowScan(int argc, char** argv, const QString& home, int level);

#pragma once
// The desktop program: start-up in the program folder home, then the main window.

#include <string>

int RunDesktop(int argc, char** argv, const std::string& home);

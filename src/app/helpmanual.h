#pragma once
// The help manual of a language: "Veltrixsv.html" for Swedish, "Veltrixit.html"
// for Italian, "Veltrix.html" for every other language, looked up like the rest
// of the installation data. A language whose manual is missing gets the general one.

#include <string>

// The manual's file name for a language code.
std::string ManualName(const std::string& language);

// The path of the manual to open; empty when no manual is installed at all.
std::string FindManual(const std::string& programFolder, const std::string& language);

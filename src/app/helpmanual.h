#pragma once
// The help manual of a language: "Veltrix.html" is the general (English) manual,
// "Veltrixsv.html" the Swedish one, "Veltrixit.html" the Italian one, and each
// other installed language has "Veltrix" + its code + ".html" ("Veltrixde.html").
// A manual is looked up like the rest of the installation data (the program
// folder's data/, then the installation's); a language whose manual is missing,
// and a code that is not one of the installation's languages, gets the general one.

#include <string>

// The manual's file name for a language code.
std::string ManualName(const std::string& language);

// The path of the manual to open; empty when no manual is installed at all.
std::string FindManual(const std::string& programFolder, const std::string& language);

// The same with the installation folder given (ends with '/'; empty: none).
std::string FindManual(const std::string& programFolder, const std::string& installationFolder,
                       const std::string& language);

#pragma once
// `veltrix accounts signin N`: signs an OAuth 2.0 account in, and the
// sign-in options of `accounts add` and `accounts set`.

#include <string>

#include "accounts/signin.h"
#include "cli/cli.h"

// Signs account N in with the device code (or, with --browser, with a browser
// on this computer, which it starts: $BROWSER, else xdg-open) and stores the
// refresh token. Prints what the user must do, never a token.
int SigninAccount(CliContext& cli, const Args& args);

// Reads a --signin value: "password" (strongest method offered), a method's
// name to pin it ("CRAM-MD5", "APOP", ...), "oauth", or "oauth METHOD".
// False with the reason when it names no method this program has.
bool ParseSigninOption(const std::string& text, SigninSettings& settings, std::string& error);

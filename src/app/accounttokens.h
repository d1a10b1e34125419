#pragma once
// The access tokens of the program's OAuth accounts: each account's client id,
// scopes and refresh token from users.csv, its provider's addresses from the
// presets (data/providers.csv) or, for an issuer, from the issuer's metadata
// (asked once per run); a refresh token the provider replaces is written back
// to users.csv at once.

#include <memory>

#include "accounts/accesstokens.h"
#include "app/appstate.h"

class QNetworkAccessManager;

// now: the program's clock (UTC), which decides when a token is renewed.
std::unique_ptr<OAuthAccessTokens> MakeAccessTokens(AppState& state, QNetworkAccessManager& network,
                                                    OAuthAccessTokens::Now now);

#pragma once
// Signing an OAuth 2.0 account in: its provider preset or issuer, client id
// and scopes as users.csv holds them, the browser flow or the device-code
// flow, and the refresh token stored enciphered in users.csv. An issuer's
// endpoints come from its metadata first, so then the flow starts only after
// that answer. The command line and the window both run this; no token ever
// leaves it.

#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <string>

#include "accounts/oauthclient.h"
#include "accounts/oauthdiscovery.h"

struct AppState;
class QNetworkAccessManager;

class AccountSignin : public QObject {
    Q_OBJECT
public:
    enum class Flow {
        Browser,     // the system browser on this computer, back to a loopback listener
        DeviceCode,  // a code the user enters on any device
    };
    // Why a sign-in could not start or did not end signed in.
    enum class Outcome {
        SignedIn,
        NotOAuth,    // the account signs in with a password
        Unprepared,  // no client id, no such preset, a damaged record, addresses that are not https
        Failed,      // the provider refused, could not be reached, or the user turned it down
        Cancelled,   // Cancel, or the browser step ran out of time
        NotWritten,  // signed in, but users.csv could not be written
        NoBrowser,   // the browser could not be opened, so the sign-in was cancelled
    };
    // Opens the browser on the sign-in address; false when it could not.
    using OpenBrowser = std::function<bool(const QUrl&)>;

    // What went wrong, for a face that says it in its own words.
    enum class Problem {
        None,
        Busy,        // a sign-in of this object is under way
        Unreadable,  // no such account, or its sign-in record is damaged
        NotOAuth,    // the account signs in with a password
        NoClientId,
        ProviderUnusable,  // no such preset, an issuer without scopes, or addresses that are not https
        Unreachable,
        Revoked,
        Cancelled,
        Refused,   // the provider said no (also: no device-code flow)
        BadReply,  // no valid token reply
        NotWritten,
    };

    AccountSignin(AppState& state, QNetworkAccessManager& network, QObject* parent = nullptr);
    ~AccountSignin() override;

    // Starts signing account number account in. openBrowser gets the sign-in
    // address of the browser flow: at once for a preset, after the issuer's
    // metadata for an issuer. False with Error() when it could not start.
    bool Start(int account, Flow flow, OpenBrowser openBrowser = {});
    // Stops the flow under way; Finished follows with Cancelled.
    void Cancel();
    // Runs a nested event loop until the flow ends; true when signed in.
    bool Wait();

    bool IsBusy() const;
    int Account() const { return account_; }
    Outcome Result() const { return outcome_; }
    // What went wrong in words, printable; empty when signed in.
    const std::string& Error() const { return error_; }
    Problem Why() const { return problem_; }
    // The provider sent no refresh token: the sign-in lasts only as long as its access token.
    bool WithoutRefreshToken() const { return withoutRefreshToken_; }
    // Why the issuer's metadata could not be had; None when it was, or for a preset.
    DiscoveryError Discovery() const { return discoveryError_; }
    // The preset's name or the issuer's address (printable), for saying with whom the account signed in.
    const std::string& ProviderName() const { return providerName_; }
    // The longest wait for the user in the browser (tests shorten it).
    void SetBrowserTimeout(int milliseconds) { browserTimeoutMs_ = milliseconds; }

signals:
    void DeviceCodeReady(const QString& verificationUri, const QString& userCode);
    void Finished(Outcome outcome);

private:
    bool Refuse(Outcome outcome, Problem problem, const std::string& error);
    bool StartFlow(const OAuthEndpoints& endpoints);
    void OnDiscovered(DiscoveryError error);
    void OnFinished(OAuthError error);

    AppState& state_;
    QNetworkAccessManager& network_;
    std::unique_ptr<IssuerDiscovery> discovery_;
    std::unique_ptr<OAuthClient> client_;
    int account_ = 0;
    Flow flow_ = Flow::Browser;
    OpenBrowser openBrowser_;
    bool noBrowser_ = false;
    QString clientId_;
    QString scopes_;
    QByteArray clientSecret_;
    DiscoveryError discoveryError_ = DiscoveryError::None;
    int browserTimeoutMs_ = OAuthClient::DefaultBrowserTimeoutMs;
    Outcome outcome_ = Outcome::Unprepared;
    std::string error_;
    Problem problem_ = Problem::None;
    bool withoutRefreshToken_ = false;
    std::string providerName_;
};

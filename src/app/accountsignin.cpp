/*
 * Runs one OAuth sign-in of an account at a time and stores the refresh token it yields. Start
 * reads the account's sign-in record, then either loads a preset and starts the OAuthClient at
 * once, or starts an IssuerDiscovery whose Finished reaches OnDiscovered, which starts the same
 * StartFlow on the discovered endpoints. OnFinished stores the refresh token and emits Finished.
 * Each failure sets outcome_, problem_ and error_ together, which Result, Why and Error report.
 */
#include "app/accountsignin.h"

#include <QEventLoop>
#include <QNetworkAccessManager>

#include "accounts/accountstore.h"
#include "accounts/oauthproviders.h"
#include "app/appstate.h"
#include "app/installsettings.h"
#include "tables/printable.h"

namespace {

// Provider and issuer texts are reported through Printable.
std::string Text(const QString& text) {
    return Printable(text.toStdString());
}

QUrl Address(const std::string& text) {
    return QUrl(QString::fromStdString(text));
}

// Refused and NotSupported both become Problem::Refused, as does any value the switch does not
// list.
AccountSignin::Problem ProblemOf(OAuthError error) {
    using P = AccountSignin::Problem;
    switch (error) {
        case OAuthError::None:
            return P::None;
        case OAuthError::Unreachable:
            return P::Unreachable;
        case OAuthError::Revoked:
            return P::Revoked;
        case OAuthError::Cancelled:
            return P::Cancelled;
        case OAuthError::BadReply:
            return P::BadReply;
        case OAuthError::Refused:
        case OAuthError::NotSupported:
            break;
    }
    return P::Refused;
}

}  // namespace

AccountSignin::AccountSignin(AppState& state, QNetworkAccessManager& network, QObject* parent)
    : QObject(parent), state_(state), network_(network) {}

AccountSignin::~AccountSignin() {
    // A reply aborted on the way out would finish the flow: nobody is told any more.
    if (discovery_) discovery_->disconnect(this);
    if (client_) client_->disconnect(this);
}

bool AccountSignin::IsBusy() const {
    return (discovery_ && discovery_->IsBusy()) || (client_ && client_->IsBusy());
}

// Returns false so each failed check in Start refuses in one statement.
bool AccountSignin::Refuse(Outcome outcome, Problem problem, const std::string& error) {
    outcome_ = outcome;
    problem_ = problem;
    error_ = error;
    return false;
}

bool AccountSignin::Start(int account, Flow flow, OpenBrowser openBrowser) {
    // Checked before any member is reset, so the flow under way keeps its account, settings and
    // objects; only outcome_, problem_ and error_ are overwritten.
    if (IsBusy()) return Refuse(Outcome::Unprepared, Problem::Busy, "a sign-in is already under way");
    account_ = account;
    flow_ = flow;
    openBrowser_ = std::move(openBrowser);
    noBrowser_ = false;
    withoutRefreshToken_ = false;
    discoveryError_ = DiscoveryError::None;
    providerName_.clear();
    const std::string named = "account " + std::to_string(account);
    AccountStore store = AccountsOf(state_);
    if (account < 1 || account > store.Count()) return Refuse(Outcome::Unprepared, Problem::Unreadable, "there is no " + named);
    SigninSettings signin;
    std::string error;
    if (!store.Signin(account, signin, error))
        return Refuse(Outcome::Unprepared, Problem::Unreadable, named + ": " + Printable(error));
    if (signin.Kind != SigninKind::OAuth)
        return Refuse(Outcome::NotOAuth, Problem::NotOAuth, named + " signs in with a password; make it an OAuth account first");
    if (signin.ClientId.empty()) return Refuse(Outcome::Unprepared, Problem::NoClientId, named + " has no client id");
    clientId_ = QString::fromStdString(signin.ClientId);

    // The issuer path gets no client secret, and its flow starts only once OnDiscovered has the
    // endpoints.
    if (IsIssuerAddress(signin.Provider)) {
        // No preset says which scopes an issuer's mail needs.
        if (signin.Scopes.empty())
            return Refuse(Outcome::Unprepared, Problem::ProviderUnusable,
                          named + " names an issuer and no scopes; give the scopes its mail needs");
        providerName_ = Printable(signin.Provider);
        scopes_ = QString::fromStdString(signin.Scopes);
        clientSecret_.clear();
        // Replacing discovery_ destroys the previous one, which is not busy since IsBusy was
        // checked above.
        discovery_ = std::make_unique<IssuerDiscovery>(&network_);
        connect(discovery_.get(), &IssuerDiscovery::Finished, this, &AccountSignin::OnDiscovered);
        if (!discovery_->Start(QString::fromStdString(signin.Provider)))
            return Refuse(Outcome::Unprepared, Problem::ProviderUnusable, named + ": \"" + providerName_ + "\" is no issuer's address");
        // Failed stands while the flow runs, so Wait and Result read as not signed in until
        // OnFinished says otherwise.
        outcome_ = Outcome::Failed;
        problem_ = Problem::None;
        error_.clear();
        return true;
    }

    OAuthProvider provider;
    if (!LoadOAuthProvider(FindInstallFile(state_.ProgramFolder, "providers.csv"), signin.Provider, provider,
                           error))
        return Refuse(Outcome::Unprepared, Problem::ProviderUnusable, Printable(error));
    providerName_ = Printable(provider.Name);
    // The account's own scopes take the place of the preset's; empty ones fall back to the preset.
    scopes_ = QString::fromStdString(signin.Scopes.empty() ? provider.Scopes : signin.Scopes);
    clientSecret_ = QByteArray::fromStdString(provider.ClientSecret);
    outcome_ = Outcome::Failed;
    problem_ = Problem::None;
    error_.clear();
    // StartFlow has already set outcome_, problem_ and error_; Refuse just returns false with
    // them.
    if (!StartFlow(
            {Address(provider.AuthorizationUrl), Address(provider.TokenUrl), Address(provider.DeviceUrl)}))
        return Refuse(outcome_, problem_, error_);
    return true;
}

// The browser or device-code flow on the provider's endpoints; false with outcome_ and error_ set.
bool AccountSignin::StartFlow(const OAuthEndpoints& endpoints) {
    // Each flow gets a new client; assigning destroys the previous one.
    client_ = std::make_unique<OAuthClient>(&network_, endpoints, clientId_, scopes_);
    client_->SetClientSecret(clientSecret_);
    client_->SetBrowserTimeout(browserTimeoutMs_);
    connect(client_.get(), &OAuthClient::DeviceCodeReady, this, &AccountSignin::DeviceCodeReady);
    connect(client_.get(), &OAuthClient::Finished, this, &AccountSignin::OnFinished);
    // With no callback the browser step goes on without opening anything; a callback that returns
    // false sets noBrowser_ and cancels, so OnFinished reports NoBrowser rather than Cancelled.
    const auto openBrowser = [this](const QUrl& url) {
        if (!openBrowser_ || openBrowser_(url)) return;
        noBrowser_ = true;
        client_->Cancel();
    };
    const bool started =
        flow_ == Flow::Browser ? client_->StartBrowserSignin(openBrowser) : client_->StartDeviceSignin();
    if (started) return true;
    // A client that refuses without an OAuthError is reported as Unprepared with the https
    // message; one with an error as Failed with its own text.
    const bool refused = client_->Error() != OAuthError::None;
    outcome_ = refused ? Outcome::Failed : Outcome::Unprepared;
    problem_ = refused ? ProblemOf(client_->Error()) : Problem::ProviderUnusable;
    error_ = refused ? Text(client_->ErrorText()) : "the provider's addresses must be https";
    return false;
}

void AccountSignin::OnDiscovered(DiscoveryError error) {
    discoveryError_ = error;
    // On success Finished comes later from OnFinished; when StartFlow refuses, the outcome,
    // problem and error it set stand and Finished is emitted here.
    if (error == DiscoveryError::None && StartFlow(discovery_->Endpoints())) return;
    if (error != DiscoveryError::None) {
        outcome_ = error == DiscoveryError::Cancelled ? Outcome::Cancelled : Outcome::Failed;
        // Unreachable keeps its own problem; NotAnIssuer and Damaged both become ProviderUnusable.
        problem_ = error == DiscoveryError::Cancelled     ? Problem::Cancelled
                   : error == DiscoveryError::Unreachable ? Problem::Unreachable
                                                          : Problem::ProviderUnusable;
        error_ = Text(discovery_->ErrorText());
    }
    emit Finished(outcome_);
}

// Each object cancelled emits its own Finished, which reaches OnDiscovered or OnFinished and so
// this object's Finished.
void AccountSignin::Cancel() {
    if (discovery_) discovery_->Cancel();
    if (client_) client_->Cancel();
}

bool AccountSignin::Wait() {
    // The quit connection is made before exec, so a Finished emitted inside the loop ends it; when
    // nothing is busy the current outcome is returned at once.
    if (IsBusy()) {
        QEventLoop loop;
        connect(this, &AccountSignin::Finished, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return outcome_ == Outcome::SignedIn;
}

void AccountSignin::OnFinished(OAuthError error) {
    if (error != OAuthError::None) {
        // noBrowser_ wins over the error itself, since the cancel that follows a failed browser
        // opening arrives as Cancelled.
        outcome_ = noBrowser_                       ? Outcome::NoBrowser
                   : error == OAuthError::Cancelled ? Outcome::Cancelled
                                                    : Outcome::Failed;
        problem_ = ProblemOf(error);
        error_ = Text(client_->ErrorText());
    } else {
        const QByteArray refreshToken = client_->Tokens().RefreshToken;
        // An empty refresh token is still passed to SetRefreshToken; the flag lets the caller say
        // the sign-in will not last.
        withoutRefreshToken_ = refreshToken.isEmpty();
        AccountStore store = AccountsOf(state_);
        if (store.SetRefreshToken(account_, refreshToken.toStdString())) {
            outcome_ = Outcome::SignedIn;
            problem_ = Problem::None;
            error_.clear();
        } else {
            // Tokens were had but not kept, so this is told apart from a failed sign-in.
            outcome_ = Outcome::NotWritten;
            problem_ = Problem::NotWritten;
            error_ = "could not write " + Printable(state_.UsersFile);
        }
    }
    emit Finished(outcome_);
}

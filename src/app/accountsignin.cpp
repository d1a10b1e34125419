#include "app/accountsignin.h"

#include <QEventLoop>
#include <QNetworkAccessManager>

#include "accounts/accountstore.h"
#include "accounts/oauthproviders.h"
#include "app/appstate.h"
#include "app/installsettings.h"
#include "tables/printable.h"

namespace {

std::string Text(const QString& text) {
    return Printable(text.toStdString());
}

QUrl Address(const std::string& text) {
    return QUrl(QString::fromStdString(text));
}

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
    if (client_) client_->disconnect(this);
}

bool AccountSignin::IsBusy() const {
    return client_ && client_->IsBusy();
}

bool AccountSignin::Refuse(Outcome outcome, Problem problem, const std::string& error) {
    outcome_ = outcome;
    problem_ = problem;
    error_ = error;
    return false;
}

bool AccountSignin::Start(int account, Flow flow, const std::function<void(const QUrl&)>& openBrowser) {
    if (IsBusy()) return Refuse(Outcome::Unprepared, Problem::Busy, "a sign-in is already under way");
    account_ = account;
    withoutRefreshToken_ = false;
    providerName_.clear();
    const std::string named = "account " + std::to_string(account);
    AccountStore store = AccountsOf(state_);
    if (account < 1 || account > store.Count())
        return Refuse(Outcome::Unprepared, Problem::Unreadable, "there is no " + named);
    SigninSettings signin;
    std::string error;
    if (!store.Signin(account, signin, error))
        return Refuse(Outcome::Unprepared, Problem::Unreadable, named + ": " + Printable(error));
    if (signin.Kind != SigninKind::OAuth)
        return Refuse(Outcome::NotOAuth, Problem::NotOAuth,
                      named + " signs in with a password; make it an OAuth account first");
    if (signin.ClientId.empty())
        return Refuse(Outcome::Unprepared, Problem::NoClientId, named + " has no client id");
    OAuthProvider provider;
    if (!LoadOAuthProvider(FindInstallFile(state_.ProgramFolder, "providers.csv"), signin.Provider, provider,
                           error))
        return Refuse(Outcome::Unprepared, Problem::ProviderUnusable, Printable(error));
    providerName_ = Printable(provider.Name);

    const OAuthEndpoints endpoints{Address(provider.AuthorizationUrl), Address(provider.TokenUrl),
                                   Address(provider.DeviceUrl)};
    const std::string scopes = signin.Scopes.empty() ? provider.Scopes : signin.Scopes;
    client_ = std::make_unique<OAuthClient>(&network_, endpoints, QString::fromStdString(signin.ClientId),
                                            QString::fromStdString(scopes));
    client_->SetClientSecret(QByteArray::fromStdString(provider.ClientSecret));
    client_->SetBrowserTimeout(browserTimeoutMs_);
    connect(client_.get(), &OAuthClient::DeviceCodeReady, this, &AccountSignin::DeviceCodeReady);
    connect(client_.get(), &OAuthClient::Finished, this, &AccountSignin::OnFinished);
    const bool started =
        flow == Flow::Browser ? client_->StartBrowserSignin(openBrowser) : client_->StartDeviceSignin();
    if (!started)
        return Refuse(
            client_->Error() == OAuthError::None ? Outcome::Unprepared : Outcome::Failed,
            client_->Error() == OAuthError::None ? Problem::ProviderUnusable : ProblemOf(client_->Error()),
            client_->Error() == OAuthError::None
                ? "the provider's addresses in data/providers.csv must be https"
                : Text(client_->ErrorText()));
    outcome_ = Outcome::Failed;
    problem_ = Problem::None;
    error_.clear();
    return true;
}

void AccountSignin::Cancel() {
    if (client_) client_->Cancel();
}

bool AccountSignin::Wait() {
    if (client_) client_->Wait();
    return outcome_ == Outcome::SignedIn;
}

void AccountSignin::OnFinished(OAuthError error) {
    if (error != OAuthError::None) {
        outcome_ = error == OAuthError::Cancelled ? Outcome::Cancelled : Outcome::Failed;
        problem_ = ProblemOf(error);
        error_ = Text(client_->ErrorText());
    } else {
        const QByteArray refreshToken = client_->Tokens().RefreshToken;
        withoutRefreshToken_ = refreshToken.isEmpty();
        AccountStore store = AccountsOf(state_);
        if (store.SetRefreshToken(account_, refreshToken.toStdString())) {
            outcome_ = Outcome::SignedIn;
            problem_ = Problem::None;
            error_.clear();
        } else {
            outcome_ = Outcome::NotWritten;
            problem_ = Problem::NotWritten;
            error_ = "could not write " + Printable(state_.UsersFile);
        }
    }
    emit Finished(outcome_);
}

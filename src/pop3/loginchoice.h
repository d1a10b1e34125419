#pragma once
// Which way a login goes: the strongest one the server offers and the
// account's secret allows. Pure functions of what the server said (greeting,
// CAPA) and of the account; nothing here touches the network.
//
// For a password the order is SCRAM-SHA-256, SCRAM-SHA-1, CRAM-MD5, APOP (all
// keep the password off the wire), then PLAIN and LOGIN, then USER/PASS. PLAIN
// and LOGIN are only taken on a private channel (TLS, or this computer); USER/PASS
// keeps the client's own rule for clear text. An OAuth account uses OAUTHBEARER
// or XOAUTH2, on a private channel only: a bearer token is as good as a password.

#include <QByteArray>
#include <QList>
#include <QString>

// What the account holds to prove who it is.
enum class SecretKind {
    Password,
    OAuthToken,  // an OAuth 2.0 access token
};

enum class LoginMethod {
    None,      // no way to log in: see LoginPlan::Refusal
    Sasl,      // AUTH with LoginPlan::Mechanism
    Apop,      // APOP with the greeting's timestamp
    UserPass,  // USER and PASS
};

struct LoginPlan {
    LoginMethod Method = LoginMethod::None;
    QByteArray Mechanism;  // the SASL name for Sasl ("SCRAM-SHA-256", ...); "APOP" or "USER" otherwise
    QString Refusal;       // why there is no way, in words, for None
};

// What the server offered and how the connection stands.
struct LoginOffer {
    QList<QByteArray> SaslMechanisms;  // from CAPA's "SASL" line, upper case
    bool HasApopTimestamp = false;     // the greeting carried a timestamp
    bool PrivateChannel = false;       // TLS is up, or the server is on this computer
};

// The SASL mechanisms of a CAPA reply (its lines without line ends): the
// words after "SASL", upper-cased; only names RFC 4422 allows (A-Z 0-9 - _,
// 1 to 20 characters). Empty when there is no SASL line.
QList<QByteArray> SaslMechanismsOf(const QList<QByteArray>& capabilityLines);

// The mechanisms this client can use for a kind of secret, strongest first.
QList<QByteArray> MechanismsFor(SecretKind kind);

// The names an account may pin: every SASL mechanism of MechanismsFor(Password)
// and of MechanismsFor(OAuthToken), "APOP" and "USER". Case-insensitive.
bool IsPinnableMechanism(const QByteArray& name);

// The way to log in. pinned (empty: choose) is taken when offered and allowed,
// else the plan is None with the reason.
LoginPlan ChooseLogin(const LoginOffer& offer, SecretKind kind, const QByteArray& pinned = {});

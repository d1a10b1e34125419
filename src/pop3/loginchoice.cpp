/*
 * Picks how a POP3 login goes from what the server offered and the account's kind of secret,
 * without keeping any state between calls. SaslMechanismsOf turns CAPA lines into a checked,
 * upper-case list. ChooseLogin either checks a pinned name through Pinned, or walks MechanismsFor
 * in order and takes the first name that is both Offered and AllowedOn the channel. Plan maps the
 * chosen name to a LoginMethod, and Refuse builds a None plan that carries the reason.
 */
#include "pop3/loginchoice.h"

namespace {

// "APOP" and "USER" stand in the same ordered lists as the SASL names, so that one search covers
// every way in; Plan and Offered tell them apart again by comparing against these two values.
const QByteArray Apop = "APOP";
const QByteArray UserPass = "USER";

// Callers upper-case the word first, so a lower-case letter fails here as it would for any other
// character outside A-Z, 0-9, '-' and '_'.
bool IsMechanismName(const QByteArray& word) {
    if (word.isEmpty() || word.size() > 20) return false;
    for (char c : word)
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_')) return false;
    return true;
}

// Mechanisms that send the secret itself, readable by anyone on the path.
bool SendsSecretItself(const QByteArray& mechanism) {
    return mechanism == "PLAIN" || mechanism == "LOGIN" || mechanism == "XOAUTH2" ||
           mechanism == "OAUTHBEARER" || mechanism == UserPass;
}

LoginPlan Plan(const QByteArray& mechanism) {
    if (mechanism == Apop) return {LoginMethod::Apop, mechanism, {}};
    if (mechanism == UserPass) return {LoginMethod::UserPass, mechanism, {}};
    return {LoginMethod::Sasl, mechanism, {}};
}

LoginPlan Refuse(const QString& reason) {
    return {LoginMethod::None, {}, reason};
}

bool Offered(const LoginOffer& offer, const QByteArray& mechanism) {
    if (mechanism == Apop) return offer.HasApopTimestamp;
    if (mechanism == UserPass) return true;  // every POP3 server knows USER, or says no to it
    return offer.SaslMechanisms.contains(mechanism);
}

// USER/PASS over a plain channel is left to the client's clear-text rule; the
// SASL mechanisms that send the secret itself are never used there.
bool AllowedOn(const LoginOffer& offer, const QByteArray& mechanism) {
    // Example: PLAIN on a channel that is not private is not USER and sends the secret itself, so
    // the result is false; SCRAM-SHA-256 on the same channel is true.
    return offer.PrivateChannel || mechanism == UserPass || !SendsSecretItself(mechanism);
}

LoginPlan Pinned(const LoginOffer& offer, SecretKind kind, const QByteArray& pinned) {
    // Upper-casing lets "cram-md5" match. The checks run as fit, then offered, then allowed, so
    // the refusal names the first test that fails.
    const QByteArray name = pinned.toUpper();
    const QList<QByteArray> usable = MechanismsFor(kind);
    if (!usable.contains(name))
        return Refuse(QStringLiteral("The sign-in method %1 does not fit this account's kind of secret")
                          .arg(QString::fromLatin1(name)));
    if (!Offered(offer, name))
        return Refuse(
            QStringLiteral("The server does not offer the sign-in method %1 that this account asks for")
                .arg(QString::fromLatin1(name)));
    if (!AllowedOn(offer, name))
        return Refuse(QStringLiteral("The sign-in method %1 would send the secret readable over a connection "
                                     "without TLS; it is used only with TLS")
                          .arg(QString::fromLatin1(name)));
    return Plan(name);
}

}  // namespace

QList<QByteArray> SaslMechanismsOf(const QList<QByteArray>& capabilityLines) {
    for (const QByteArray& line : capabilityLines) {
        const QList<QByteArray> words = line.simplified().split(' ');
        // simplified() trims and folds blanks, so split() always gives at least one word (an empty
        // one for an empty line), and first() is the keyword. Only the first SASL line is read.
        if (words.first().toUpper() != "SASL") continue;
        QList<QByteArray> mechanisms;
        for (qsizetype i = 1; i < words.size(); ++i) {
            const QByteArray name = words[i].toUpper();
            // A repeated or malformed name is dropped, and the first spelling keeps its place.
            if (IsMechanismName(name) && !mechanisms.contains(name)) mechanisms << name;
        }
        return mechanisms;
    }
    return {};
}

QList<QByteArray> MechanismsFor(SecretKind kind) {
    if (kind == SecretKind::OAuthToken) return {"OAUTHBEARER", "XOAUTH2"};
    return {"SCRAM-SHA-256", "SCRAM-SHA-1", "CRAM-MD5", Apop, "PLAIN", "LOGIN", UserPass};
}

bool IsPinnableMechanism(const QByteArray& name) {
    const QByteArray upper = name.toUpper();
    return MechanismsFor(SecretKind::Password).contains(upper) ||
           MechanismsFor(SecretKind::OAuthToken).contains(upper);
}

LoginPlan ChooseLogin(const LoginOffer& offer, SecretKind kind, const QByteArray& pinned) {
    // A pinned name is never replaced by another mechanism: it is taken as given, or the plan is
    // refused.
    if (!pinned.isEmpty()) return Pinned(offer, kind, pinned);
    for (const QByteArray& mechanism : MechanismsFor(kind))
        if (Offered(offer, mechanism) && AllowedOn(offer, mechanism)) return Plan(mechanism);
    // For a token, the refusal says whether the server offers neither OAuth mechanism, or offers
    // one but only on a channel that is not private.
    if (kind == SecretKind::OAuthToken) {
        if (!offer.SaslMechanisms.contains("OAUTHBEARER") && !offer.SaslMechanisms.contains("XOAUTH2"))
            return Refuse(QStringLiteral("The server does not offer OAuth sign-in (OAUTHBEARER or XOAUTH2)"));
        return Refuse(
            QStringLiteral("The server offers OAuth sign-in only without TLS; the token is never "
                           "sent readable to another computer"));
    }
    return Refuse(QStringLiteral("The server offers no sign-in method for a password"));
}

// The account editor's sign-in rows: each kind of sign-in saved to users.csv
// and read back by a fresh start, and an OAuth account signed in from the
// editor against a small authorization server of the test on 127.0.0.1 (the
// test plays the browser).

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPushButton>
#include <QSignalSpy>
#include <QStatusBar>
#include <QToolButton>
#include <QUrlQuery>

#include "support/tinyhttpserver.h"
#include "ui/accountspanel.h"
#include "ui/displaytext.h"
#include "uifixture.h"

namespace {

// Distinct token strings that only the scripted token endpoint hands out, so any later sight of
// them in users.csv, a widget or an error message can only be a leak from the sign-in.
const QByteArray RefreshToken = "1//refresh-Token-of-the-pane";
const QByteArray AccessToken = "access-Token-of-the-pane";
// Header line passed as the extra-headers argument of every scripted JSON answer below.
const QByteArray Json = "Content-Type: application/json\r\n";

QByteArray Providers(const QByteArray& base) {
    return "\"Provider\",\"AuthorizationUrl\",\"TokenUrl\",\"DeviceUrl\",\"Scopes\",\"Server\"\r\n"
           "\"test\",\"" +
           base + "/authorize\",\"" + base + "/token\",\"\",\"mail offline_access\",\"localhost\"\r\n";
}

// What a browser does with the redirect: one GET to the program's listener.
int BrowserGet(QNetworkAccessManager& network, const QUrl& url) {
    // The spy is attached before waiting, and isFinished is checked first because the reply can
    // already be done; five seconds without an answer yields 0.
    QNetworkReply* reply = network.get(QNetworkRequest(url));
    QSignalSpy finished(reply, &QNetworkReply::finished);
    if (!reply->isFinished() && !finished.wait(5000)) return 0;
    // deleteLater only takes effect in a later event loop pass, so reading the status attribute on
    // the next line is still valid.
    reply->deleteLater();
    // A reply without an HTTP status, such as a refused connection, has no such attribute, and
    // toInt on the empty variant gives 0; callers treat 0 as "nobody answered".
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

// Every text a user can see or hover on any widget of the window, and the status bar.
QStringList VisibleTexts(const TForm1& w) {
    // findChildren searches recursively and also returns hidden widgets, so texts of rows not
    // currently shown are included too; QAbstractButton covers both push and tool buttons.
    QStringList texts{w.StatusText()};
    for (const QWidget* widget : w.findChildren<QWidget*>()) {
        texts << widget->toolTip();
        if (auto* label = qobject_cast<const QLabel*>(widget)) texts << label->text();
        if (auto* edit = qobject_cast<const QLineEdit*>(widget))
            texts << edit->text() << edit->placeholderText();
        if (auto* button = qobject_cast<const QAbstractButton*>(widget)) texts << button->text();
        if (auto* combo = qobject_cast<const QComboBox*>(widget))
            for (int i = 0; i < combo->count(); ++i)
                texts << combo->itemText(i);
    }
    return texts;
}

// Looks each editor control up by object name on every call, so the accessors always see the
// window's current widgets rather than pointers cached earlier.
struct Editor {
    TForm1& w;
    QComboBox* Kind() const { return Control<QComboBox>(w, "SigninKindCombo"); }
    QComboBox* Method() const { return Control<QComboBox>(w, "MethodCombo"); }
    QComboBox* Provider() const { return Control<QComboBox>(w, "ProviderCombo"); }
    QLineEdit* ClientId() const { return Control<QLineEdit>(w, "ClientIdEdit"); }
    QLineEdit* Scopes() const { return Control<QLineEdit>(w, "ScopesEdit"); }
    QLabel* State() const { return Control<QLabel>(w, "SigninState"); }
    QPushButton* SignIn() const { return Control<QPushButton>(w, "SigninButton"); }
    QPushButton* Cancel() const { return Control<QPushButton>(w, "CancelSigninButton"); }
    QPushButton* Save() const { return Control<QPushButton>(w, "SaveButton"); }

    void Open() { w.Accounts().OpenEditor(); }
    // As the user chooses: the kind from its list, then the rows it shows.
    void MakeOAuth(const QString& provider, const QString& clientId, const QString& scopes = {}) {
        // Index 1 is the OAuth kind, index 0 password, as the round trip checks. setCurrentIndex
        // does not emit activated, which Qt sends only for user choices, so the emit stands in for
        // the user and is what makes the editor switch to the OAuth rows.
        Kind()->setCurrentIndex(1);
        emit Kind()->activated(1);
        // setEditText lets a free-form issuer address be entered as well as a preset name.
        Provider()->setEditText(provider);
        ClientId()->setText(clientId);
        Scopes()->setText(scopes);
    }
};

// The window shown with the account editor open; the browser only records the
// address it is sent to, and opens or not as browserOpens says.
Editor OpenEditorRecordingBrowser(UiFixture& f, QUrl& opened, bool browserOpens = true) {
    TForm1& w = f.Show();
    // Replaces the window's browser launcher: the lambda keeps a reference to the caller's opened,
    // which must outlive the window's use of it, and returns browserOpens to make opening succeed
    // or fail.
    w.OpenUrl = [&opened, browserOpens](const QUrl& url) {
        opened = url;
        return browserOpens;
    };
    Editor editor{w};
    editor.Open();
    return editor;
}

}  // namespace

class TestAccountsPanel : public QObject {
    Q_OBJECT

private slots:
    void signinKindsRoundTrip_data() {
        QTest::addColumn<bool>("oauth");
        // An empty method selects item 0, the automatic choice, which is saved as an empty Signin
        // field.
        QTest::addColumn<QString>("method");  // the method list's item; empty: automatic
        QTest::addColumn<QString>("provider");
        QTest::addColumn<QString>("clientId");
        QTest::addColumn<QString>("scopes");
        // OAuth rows are saved as "oauth", password methods under their own name, automatic as
        // empty.
        QTest::addColumn<QByteArray>("signinField");  // as users.csv holds it
        QTest::newRow("password, strongest offered") << false << ""
                                                     << ""
                                                     << ""
                                                     << "" << QByteArray("");
        QTest::newRow("password, CRAM-MD5") << false << "CRAM-MD5"
                                            << ""
                                            << ""
                                            << "" << QByteArray("CRAM-MD5");
        QTest::newRow("password, USER") << false << "USER"
                                        << ""
                                        << ""
                                        << "" << QByteArray("USER");
        QTest::newRow("oauth preset, its scopes") << true << ""
                                                  << "test"
                                                  << "client-7"
                                                  << "" << QByteArray("oauth");
        // The double space in the scopes checks that they are saved and shown again simplified, as
        // "mail openid".
        QTest::newRow("oauth issuer, own scopes") << true << ""
                                                  << "https://login.example.org/tenant"
                                                  << "c.8"
                                                  << "mail  openid" << QByteArray("oauth");
    }
    void signinKindsRoundTrip() {
        QFETCH(bool, oauth);
        QFETCH(QString, method);
        QFETCH(QString, provider);
        QFETCH(QString, clientId);
        QFETCH(QString, scopes);
        QFETCH(QByteArray, signinField);
        // The "test" preset from Providers is present so the preset row can refer to it by name.
        UiFixture f("providers.csv", Providers("https://login.example.com"));
        TForm1& w = f.Show();
        Editor editor{w};
        editor.Open();
        if (oauth) {
            editor.MakeOAuth(provider, clientId, scopes);
            QVERIFY(editor.Provider()->isVisibleTo(&w));
            QVERIFY(!editor.Method()->isVisibleTo(&w));
            QVERIFY(editor.SignIn()->isVisibleTo(&w));
        } else {
            QVERIFY(editor.Method()->isVisibleTo(&w));
            QVERIFY(!editor.Provider()->isVisibleTo(&w));
            QVERIFY(!editor.SignIn()->isVisibleTo(&w));
            // Item 0 for automatic, otherwise the item carrying the method's text.
            editor.Method()->setCurrentIndex(method.isEmpty() ? 0 : editor.Method()->findText(method));
        }
        QTest::mouseClick(editor.Save(), Qt::LeftButton);
        QVERIFY2(f.Errors.isEmpty(), qPrintable(f.Errors.join('\n')));
        QCOMPARE(QByteArray::fromStdString(f.OnDisk("users.csv", "Signin")), signinField);
        QCOMPARE(QString::fromStdString(f.OnDisk("users.csv", "Provider")), provider);
        QCOMPARE(QString::fromStdString(f.OnDisk("users.csv", "ClientId")), clientId);
        // Scopes are compared after simplified(), matching what the editor writes.
        QCOMPARE(QString::fromStdString(f.OnDisk("users.csv", "Scopes")), scopes.simplified());

        // A later start shows it as it was saved.
        Veltrix again(f.Home.path().toStdString());
        TForm1 later(again);
        later.show();
        QVERIFY(QTest::qWaitForWindowExposed(&later));
        Editor shown{later};
        QCOMPARE(shown.Kind()->currentIndex(), oauth ? 1 : 0);
        QCOMPARE(shown.Method()->currentIndex(), method.isEmpty() ? 0 : shown.Method()->findText(method));
        QCOMPARE(shown.Provider()->currentText(), provider);
        QCOMPARE(shown.ClientId()->text(), clientId);
        QCOMPARE(shown.Scopes()->text(), scopes.simplified());
        // Password kinds show no sign-in state; an OAuth account that never got a token shows
        // NotSignedIn.
        QCOMPARE(shown.State()->text(),
                 oauth ? DisplayText(again.Languages().LanguageText(TextId::NotSignedIn)) : QString());
    }

    // A provider that is neither a preset nor an https address is refused
    // before anything is written; the editor stays open.
    void providerMustBePresetOrHttps_data() {
        QTest::addColumn<QString>("provider");
        // An empty provider, an unknown preset name, plain http, user info in the address and a
        // missing host are all refused.
        QTest::newRow("empty") << "";
        QTest::newRow("no such preset") << "nosuch";
        QTest::newRow("plain http") << "http://login.example.org/";
        QTest::newRow("credentials in it") << "https://me:pw@login.example.org/";
        QTest::newRow("no host") << "https:///path";
    }
    void providerMustBePresetOrHttps() {
        QFETCH(QString, provider);
        UiFixture f("providers.csv", Providers("https://login.example.com"));
        TForm1& w = f.Show();
        Editor editor{w};
        editor.Open();
        // Snapshot taken before saving, so an unchanged users.csv proves nothing was written.
        const QByteArray before = ReadAll(f.DataFile("users.csv"));
        editor.MakeOAuth(provider, "cid");
        QTest::mouseClick(editor.Save(), Qt::LeftButton);
        // Exactly one error, the ProviderInvalid text in the display language.
        QCOMPARE(f.Errors,
                 QStringList{DisplayText(f.App->Languages().LanguageText(TextId::ProviderInvalid))});
        QCOMPARE(ReadAll(f.DataFile("users.csv")), before);
        // The user panel still being visible means the editor stayed open after the refused save.
        QVERIFY(Control<QFrame>(w, "UserPanel")->isVisible());
    }

    // "Sign in…" saves the editor, hands the provider's sign-in page to the
    // browser and waits without blocking; the browser's return ends it.
    void oauthSigninFromTheEditor_data() {
        QTest::addColumn<QByteArray>("tokenReply");
        QTest::addColumn<bool>("signedIn");
        QTest::newRow("signed in") << TinyHttpServer::Answer(
                                          "200 OK",
                                          "{\"token_type\":\"Bearer\",\"access_token\":\"" + AccessToken +
                                              "\",\"expires_in\":3600,\"refresh_token\":\"" + RefreshToken +
                                              "\"}",
                                          true, Json)
                                   << true;
        // The provider's error_description must reach the user; the test checks that "unknown
        // client" appears in the error.
        QTest::newRow("provider refuses")
            << TinyHttpServer::Answer(
                   "400 Bad Request",
                   "{\"error\":\"invalid_client\",\"error_description\":\"unknown client\"}", true, Json)
            << false;
    }
    void oauthSigninFromTheEditor() {
        QFETCH(QByteArray, tokenReply);
        QFETCH(bool, signedIn);
        TinyHttpServer provider;
        // Only the token endpoint is scripted; the authorization page is never fetched because the
        // test plays the browser.
        provider.Script("/token", tokenReply);
        // Pointing the preset at the test server's base makes the sign-in talk to 127.0.0.1.
        UiFixture f("providers.csv", Providers(provider.Base()));
        QUrl opened;
        Editor editor = OpenEditorRecordingBrowser(f, opened);
        TForm1& w = editor.w;
        editor.MakeOAuth("test", "cid");
        QTest::mouseClick(editor.SignIn(), Qt::LeftButton);

        // Under way: saved, waiting, only Cancel to press.
        QCOMPARE(f.OnDisk("users.csv", "Signin"), std::string("oauth"));
        QCOMPARE(opened.path(), QStringLiteral("/authorize"));
        QCOMPARE(QUrlQuery(opened).queryItemValue("client_id"), QStringLiteral("cid"));
        QVERIFY(editor.Cancel()->isVisible());
        QVERIFY(!editor.SignIn()->isVisible());
        QVERIFY(!editor.Save()->isEnabled());
        // While signing in, Save is disabled and Cancel replaces Sign in, so the settings cannot
        // change under a running flow.
        QCOMPARE(editor.State()->text(), DisplayText(f.App->Languages().LanguageText(TextId::SigningIn)));

        // Rebuilds the browser's return: the redirect_uri from the authorization URL, with an
        // arbitrary code and the state echoed unchanged, as a provider would after consent.
        const QUrlQuery query(opened);
        QUrl back(query.queryItemValue("redirect_uri", QUrl::FullyDecoded));
        back.setQuery("code=the-code&state=" + query.queryItemValue("state"));
        QNetworkAccessManager browser;
        // 200 shows the program's listener answered the browser itself, whatever the token
        // exchange later yields.
        QCOMPARE(BrowserGet(browser, back), 200);
        // The token exchange finishes asynchronously, so the busy flag is polled until it clears.
        QTRY_VERIFY(!f.Window->Accounts().Editor().SigninBusy());

        const auto text = [&](TextId id) { return DisplayText(f.App->Languages().LanguageText(id)); };
        QVERIFY(editor.SignIn()->isVisible());
        QVERIFY(!editor.Cancel()->isVisible());
        QVERIFY(editor.Save()->isEnabled());
        QCOMPARE(editor.State()->text(), text(signedIn ? TextId::SignedIn : TextId::NotSignedIn));
        // Account 1 holds the refresh token only when the provider granted one; a refusal leaves
        // it empty.
        QCOMPARE(f.App->Accounts().RefreshToken(1), signedIn ? RefreshToken.toStdString() : std::string());
        const QByteArray users = ReadAll(f.DataFile("users.csv"));
        // The refresh token is held by the account, never in plain form in users.csv.
        QVERIFY(!users.contains(RefreshToken));
        if (signedIn) {
            QVERIFY(f.Errors.isEmpty());
            QCOMPARE(w.StatusText(), text(TextId::SignedIn));
        } else {
            QCOMPARE(f.Errors.size(), 1);
            QVERIFY(f.Errors.first().startsWith(text(TextId::SigninFailed)));
            QVERIFY2(f.Errors.first().contains("unknown client"), qPrintable(f.Errors.first()));
        }
        // Neither token may appear in any visible text, tooltip or error message, whichever way
        // the sign-in ended.
        for (const QString& shown : VisibleTexts(w) + f.Errors) {
            QVERIFY(!shown.contains(QString::fromLatin1(RefreshToken)));
            QVERIFY(!shown.contains(QString::fromLatin1(AccessToken)));
        }
    }

    // An account that names an issuer: its metadata first, then the browser
    // flow on the endpoints it gives. A document that cannot be trusted ends
    // the sign-in before any browser opens, in the user's language.
    void signinWithAnIssuer_data() {
        // "GOOD" is a marker replaced at run time, because the issuer's address depends on the
        // server's port, which is only known once the server runs.
        QTest::addColumn<QByteArray>("document");  // "GOOD": this issuer's own
        // Stored as int so that 0 can mean success; it is cast back to TextId when checked.
        QTest::addColumn<int>("failure");          // a TextId; 0: signed in
        QTest::newRow("signed in") << QByteArray("GOOD") << 0;
        QTest::newRow("another issuer")
            << TinyHttpServer::Answer(
                   "200 OK",
                   "{\"issuer\":\"https://evil.example.net\",\"authorization_endpoint\":"
                   "\"https://evil.example.net/a\",\"token_endpoint\":\"https://evil.example.net/t\"}",
                   true, Json)
            << Row(TextId::IssuerDamaged);
        // A reply of 100002 bytes, which the program must reject as damaged, in the same way as a
        // document naming another issuer.
        QTest::newRow("oversized") << TinyHttpServer::Answer("200 OK", '{' + QByteArray(100000, ' ') + '}',
                                                             true, Json)
                                   << Row(TextId::IssuerDamaged);
        QTest::newRow("no issuer there")
            << TinyHttpServer::Answer("404 Not Found", "", true, Json) << Row(TextId::IssuerNotOAuth);
    }
    void signinWithAnIssuer() {
        QFETCH(QByteArray, document);
        QFETCH(int, failure);
        TinyHttpServer provider;
        // The issuer has a path, so both discovery locations below differ.
        const QByteArray issuer = provider.Base() + "/realm";
        if (document == "GOOD")
            document =
                TinyHttpServer::Answer("200 OK",
                                       "{\"issuer\":\"" + issuer + "\",\"authorization_endpoint\":\"" +
                                           issuer + "/auth\",\"token_endpoint\":\"" + issuer + "/token\"}",
                                       true, Json);
        // The same document is served at the OpenID location, where the well-known suffix follows
        // the path, and at the RFC 8414 location, where it precedes it, so whichever form the
        // program asks for gets the answer.
        provider.Script("/realm/.well-known/openid-configuration", document);
        provider.Script("/.well-known/oauth-authorization-server/realm", document);
        // Token endpoint matching the token_endpoint of the GOOD document.
        provider.Script("/realm/token", TinyHttpServer::Answer(
                                            "200 OK",
                                            "{\"token_type\":\"Bearer\",\"access_token\":\"" + AccessToken +
                                                "\",\"expires_in\":3600,"
                                                "\"refresh_token\":\"" +
                                                RefreshToken + "\"}",
                                            true, Json));
        // No providers.csv: the issuer address is not a preset and must be discovered.
        UiFixture f;
        QUrl opened;
        Editor editor = OpenEditorRecordingBrowser(f, opened);
        editor.MakeOAuth(QString::fromLatin1(issuer), "cid", "mail offline_access");
        QTest::mouseClick(editor.SignIn(), Qt::LeftButton);
        QCOMPARE(f.OnDisk("users.csv", "Provider"), issuer.toStdString());
        const auto text = [&](TextId id) { return DisplayText(f.App->Languages().LanguageText(id)); };
        // Either the browser is sent somewhere or an error is reported; neither happens at once
        // because the metadata is fetched first.
        QTRY_VERIFY(opened.isValid() || !f.Errors.isEmpty());
        if (failure) {
            QVERIFY(!opened.isValid());
            // The error is the SigninFailed text followed by the failure text filled in with the
            // issuer.
            QCOMPARE(f.Errors,
                     QStringList{text(TextId::SigninFailed) +
                                 text(static_cast<TextId>(failure)).arg(QString::fromLatin1(issuer))});
            QVERIFY(!f.Window->Accounts().Editor().SigninBusy());
            QVERIFY(editor.SignIn()->isVisible());
            QVERIFY(editor.Save()->isEnabled());
            QCOMPARE(editor.State()->text(), text(TextId::NotSignedIn));
            // Only GET requests reached the server, so no token request was made after a rejected
            // document.
            for (const QByteArray& line : provider.RequestLines())
                QVERIFY2(line.startsWith("GET "), line.constData());
            return;
        }
        // The authorization path comes from the document's authorization_endpoint, not from any
        // preset.
        QCOMPARE(opened.path(), QStringLiteral("/realm/auth"));
        QVERIFY(editor.Cancel()->isVisible());
        const QUrlQuery query(opened);
        QCOMPARE(query.queryItemValue("scope", QUrl::FullyDecoded), QStringLiteral("mail offline_access"));
        QUrl back(query.queryItemValue("redirect_uri", QUrl::FullyDecoded));
        back.setQuery("code=the-code&state=" + query.queryItemValue("state"));
        QNetworkAccessManager browser;
        QCOMPARE(BrowserGet(browser, back), 200);
        QTRY_VERIFY(!f.Window->Accounts().Editor().SigninBusy());
        QVERIFY2(f.Errors.isEmpty(), qPrintable(f.Errors.join('\n')));
        QCOMPARE(editor.State()->text(), text(TextId::SignedIn));
        QCOMPARE(f.App->Accounts().RefreshToken(1), RefreshToken.toStdString());
        // The token exchange went to the token_endpoint of the document, as a POST.
        QVERIFY(provider.RequestLines().last().startsWith("POST /realm/token "));
    }

    // Cancel, or a browser that cannot be opened, ends the sign-in; the
    // account keeps the token it had and users.csv stays as it was.
    void cancelLeavesTheAccountUnchanged_data() {
        QTest::addColumn<bool>("browserOpens");
        QTest::newRow("Cancel pressed") << true;
        QTest::newRow("no browser") << false;
    }
    void cancelLeavesTheAccountUnchanged() {
        QFETCH(bool, browserOpens);
        TinyHttpServer provider;
        UiFixture f("providers.csv", Providers(provider.Base()));
        // Account 1 is set up as already signed in through the "test" preset, with an old refresh
        // token, before the window opens.
        SigninSettings signin;
        signin.Kind = SigninKind::OAuth;
        signin.Provider = "test";
        signin.ClientId = "cid";
        QVERIFY(f.App->Accounts().SetSignin(1, signin));
        QVERIFY(f.App->Accounts().SetRefreshToken(1, "1//the-old-one"));
        f.App->Accounts().Select(1);
        QUrl opened;
        Editor editor = OpenEditorRecordingBrowser(f, opened, browserOpens);
        TForm1& w = editor.w;
        const auto text = [&](TextId id) { return DisplayText(f.App->Languages().LanguageText(id)); };
        QCOMPARE(editor.State()->text(), text(TextId::SignedIn));
        // Collects every sign-in field of users.csv, so the comparison covers all of them and not
        // just Signin.
        const auto signinOnDisk = [&] {
            std::vector<std::string> fields;
            for (const std::string& field : SigninFieldNames())
                fields.push_back(f.OnDisk("users.csv", field.c_str()));
            return fields;
        };
        const std::vector<std::string> before = signinOnDisk();

        QTest::mouseClick(editor.SignIn(), Qt::LeftButton);
        // The browser is asked in both cases; with browserOpens false it just reports failure.
        QVERIFY(opened.isValid());
        if (browserOpens) {
            QVERIFY(f.Window->Accounts().Editor().SigninBusy());
            QTest::mouseClick(editor.Cancel(), Qt::LeftButton);
            QVERIFY(f.Errors.isEmpty());
        } else {
            // A browser that cannot be opened ends the sign-in with a single BrowserNotOpened
            // error.
            QCOMPARE(f.Errors, QStringList{text(TextId::BrowserNotOpened)});
        }
        QVERIFY(!f.Window->Accounts().Editor().SigninBusy());
        QVERIFY(editor.SignIn()->isVisible());
        QVERIFY(editor.Save()->isEnabled());
        QCOMPARE(editor.State()->text(), text(TextId::SignedIn));
        QVERIFY(signinOnDisk() == before);
        QCOMPARE(f.App->Accounts().RefreshToken(1), std::string("1//the-old-one"));
        // No request at all reached the provider, so no token exchange could have replaced the old
        // token.
        QVERIFY(provider.Requests().isEmpty());
        // The listener is gone: a late return from the browser reaches nobody.
        const QUrl redirect(QUrlQuery(opened).queryItemValue("redirect_uri", QUrl::FullyDecoded));
        QNetworkAccessManager browser;
        // 0 means no HTTP status came back: the listener was closed when the sign-in ended.
        QCOMPARE(BrowserGet(browser, redirect), 0);
        for (const QString& shown : VisibleTexts(w))
            QVERIFY(!shown.contains("the-old-one"));
    }
};

// QTEST_MAIN supplies main with a QApplication; the moc include is needed because the Q_OBJECT
// class is declared in this .cpp.
QTEST_MAIN(TestAccountsPanel)
#include "test_accountspanel.moc"

// How accounts sign in: the "Signin" field, the added fields of users.csv
// (old files read as before), the refresh token kept enciphered, and the
// provider presets shipped in data/.

#include <sys/stat.h>

#include <QTemporaryDir>
#include <QTest>

#include "accounts/accountstore.h"
#include "accounts/oauthproviders.h"
#include "support/testfiles.h"
#include "tables/tmlb2.h"

// Registers SigninKind with Qt's meta-type system so that field_data can declare a column of that
// type and field can QFETCH it.
Q_DECLARE_METATYPE(SigninKind)

namespace {

// Cipher keys given to every AccountStore these tests build. Load and Reread pass the same pair,
// so a token written by one store can be read back by the other.
const CipherKeys Keys{"hav38knot", "qmzrwvktpxhycnsdfjblgoeuai907318"};
// users.csv in the layout without any sign-in columns: five quoted fields, CRLF line ends, and two
// accounts whose ports (110 and 995) tell the rows apart.
const QByteArray OldFile =
    "\"Server\",\"Email\",\"Username\",\"Password\",\"Port\"\r\n"
    "\"pop.one\",\"one@example.org\",\"one\",\"\",\"110\"\r\n"
    "\"pop.two\",\"two@example.org\",\"two\",\"\",\"995\"\r\n";
// The token contains the word "refresh", so the privacy test can search the written file for both
// the whole token and that fragment.
const std::string RefreshToken = "1//0refresh-Token.of.the-test";

}  // namespace

// Every test writes users.csv into the one temporary folder this object owns. Load overwrites the
// file, so no test depends on what an earlier test left there.
class TestSignin : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    // Set by init before each test. Load and Reread read this file, and they hand the same path to
    // AccountStore, which writes back to it.
    std::string path;
    // Kept as members rather than locals: the tests read selected after calls on the store, so the
    // table and the selection must outlive the store that Load returns.
    TMlb2 users;
    SelectedAccount selected;

    // Writes bytes as users.csv, reloads the table from disk with ',' as separator, clears the
    // selection and builds a fresh store over them. If the file cannot be written, qFatal aborts
    // the whole run rather than failing one test.
    AccountStore Load(const QByteArray& bytes) {
        if (!WriteFile(QString::fromStdString(path), bytes)) qFatal("cannot write users.csv");
        users = TMlb2();
        users.Separator = ',';
        users.LoadCsv(path);
        selected = {};
        return AccountStore(users, path, Keys, selected);
    }

    // Account n signs in with OAuth (microsoft, client-1) and holds a refresh token.
    static bool SignInWithToken(AccountStore& store, int account) {
        // && short-circuits, so SetRefreshToken runs only if SetSignin succeeded. The second field
        // of the settings is left empty.
        return store.SetSignin(account, {SigninKind::OAuth, "", "microsoft", "client-1", ""}) &&
               store.SetRefreshToken(account, RefreshToken);
    }

    // users.csv as a later start of the program reads it.
    TMlb2 again;
    // A second table and selection, apart from users and selected, so the rereading store starts
    // from the file alone and not from the first store's memory.
    SelectedAccount other;
    // Builds a store from users.csv as it now stands on disk. Comparing its answers with the first
    // store's shows what was actually written.
    AccountStore Reread() {
        again = TMlb2();
        again.Separator = ',';
        again.LoadCsv(path);
        other = {};
        return AccountStore(again, path, Keys, other);
    }

private slots:
    // Runs before each test function. dir is created once per TestSignin object, so every test
    // reuses the same users.csv path.
    void init() { path = dir.filePath(QStringLiteral("users.csv")).toStdString(); }

    // Each row gives a raw "Signin" text, whether it parses, the kind and mechanism it should
    // yield, and the text SigninField writes back. For invalid rows the last three columns are
    // placeholders that field never reads.
    void field_data() {
        QTest::addColumn<QByteArray>("field");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<SigninKind>("kind");
        QTest::addColumn<QByteArray>("mechanism");
        QTest::addColumn<QByteArray>("written");  // how it is written back
        QTest::newRow("empty: password, automatic")
            << QByteArray() << true << SigninKind::Password << QByteArray() << QByteArray();
        // Worked case: "cram-md5" parses to mechanism "CRAM-MD5" and is written back upper-cased.
        // Likewise "oauth xoauth2" gives OAuth with "XOAUTH2" and is written as "oauth XOAUTH2",
        // keeping the keyword in lower case.
        QTest::newRow("pinned, any case") << QByteArray("cram-md5") << true << SigninKind::Password
                                          << QByteArray("CRAM-MD5") << QByteArray("CRAM-MD5");
        QTest::newRow("APOP") << QByteArray("APOP") << true << SigninKind::Password << QByteArray("APOP")
                              << QByteArray("APOP");
        QTest::newRow("oauth") << QByteArray("oauth") << true << SigninKind::OAuth << QByteArray()
                               << QByteArray("oauth");
        QTest::newRow("oauth pinned") << QByteArray("oauth xoauth2") << true << SigninKind::OAuth
                                      << QByteArray("XOAUTH2") << QByteArray("oauth XOAUTH2");
        // Rejected texts: a blank inside a mechanism, two words after "oauth", punctuation, and a
        // 21-character name.
        QTest::newRow("blank inside")
            << QByteArray("CRAM MD5") << false << SigninKind::Password << QByteArray() << QByteArray();
        QTest::newRow("oauth with two words")
            << QByteArray("oauth a b") << false << SigninKind::Password << QByteArray() << QByteArray();
        QTest::newRow("punctuation") << QByteArray("PLAIN;rm") << false << SigninKind::Password
                                     << QByteArray() << QByteArray();
        QTest::newRow("too long") << QByteArray(21, 'A') << false << SigninKind::Password << QByteArray()
                                  << QByteArray();
    }

    void field() {
        QFETCH(QByteArray, field);
        QFETCH(bool, valid);
        QFETCH(SigninKind, kind);
        QFETCH(QByteArray, mechanism);
        QFETCH(QByteArray, written);
        SigninSettings settings;
        std::string error;
        // A true result must come with an empty error and a false one with a message; a success
        // that reports an error, or a failure without one, fails the test.
        QCOMPARE(ParseSigninField(field.toStdString(), settings, error), valid);
        QCOMPARE(error.empty(), valid);
        // Kind, mechanism and the written-back text are checked only for texts that parse.
        if (!valid) return;
        QCOMPARE(settings.Kind, kind);
        QCOMPARE(QByteArray::fromStdString(settings.Mechanism), mechanism);
        QCOMPARE(QByteArray::fromStdString(SigninField(settings)), written);
    }

    // The old file has no Signin column. Account 2 still selects with its port, and its sign-in
    // reads as default settings with no token.
    void oldFileReadsAsBefore() {
        AccountStore store = Load(OldFile);
        // Accounts are numbered from 1 in file order, so account 2 is the "pop.two" row and its
        // port 995 ends up in selected.CurPort.
        QVERIFY(store.Select(2));
        QCOMPARE(selected.CurPort, 995);
        SigninSettings signin;
        std::string error;
        QVERIFY(store.Signin(2, signin, error));
        QCOMPARE(signin, SigninSettings());
        QVERIFY(store.RefreshToken(2).empty());
        QCOMPARE(DescribeSignin(signin), std::string("password (strongest method offered)"));
    }

    // Setting how an account signs in adds the fields after the old ones and leaves every old value.
    void signinFieldsAreAppended() {
        // Account 1 is selected first, so the test can show that changing account 2's sign-in
        // leaves the selection where it was.
        AccountStore store = Load(OldFile);
        store.Select(1);
        const SigninSettings oauth{SigninKind::OAuth, "", "microsoft", "client-1", ""};
        QVERIFY(store.SetSignin(2, oauth));
        const QByteArray written = ReadAll(QString::fromStdString(path));
        // The five old columns keep their order and the five new ones follow them. A reader that
        // knows only the old header still finds its fields where they were.
        QVERIFY2(written.startsWith("\"Server\",\"Email\",\"Username\",\"Password\",\"Port\",\"Signin\","
                                    "\"Provider\",\"ClientId\",\"Scopes\",\"Token\"\r\n"),
                 written.constData());
        // Account 1 never got sign-in settings, so only its old values are checked, not what
        // stands in its new columns.
        QVERIFY(written.contains("\"pop.one\",\"one@example.org\",\"one\",\"\",\"110\""));
        QVERIFY(
            written.contains("\"pop.two\",\"two@example.org\",\"two\",\"\",\"995\",\"oauth\",\"microsoft\""));
        QCOMPARE(selected.AccountRow, 1);  // account 1 is still the selected one
        QVERIFY(store.Select(2));
        SigninSettings signin;
        std::string error;
        QVERIFY(store.Signin(2, signin, error));
        QCOMPARE(signin, oauth);
        QCOMPARE(DescribeSignin(signin), std::string("OAuth 2.0 with microsoft"));
    }

    // The token must not appear in the file in clear, not even its "refresh" fragment. The file
    // must also have mode 0600 once masked with 0777: readable and writable by its owner only.
    void refreshTokenIsEncipheredAndPrivate() {
        AccountStore store = Load(OldFile);
        QVERIFY(SignInWithToken(store, 1));
        const QByteArray written = ReadAll(QString::fromStdString(path));
        QVERIFY(!written.contains(QByteArray::fromStdString(RefreshToken)));
        QVERIFY(!written.contains("refresh"));
        struct stat info {};
        QCOMPARE(::stat(path.c_str(), &info), 0);
        QCOMPARE(info.st_mode & 0777, 0600u);

        // A fresh store built from disk with the same Keys must return the exact token, so the
        // token is stored reversibly rather than dropped.
        AccountStore reread = Reread();
        QCOMPARE(reread.RefreshToken(1), RefreshToken);

        // Scopes may change under the same client; the token stays.
        QVERIFY(store.SetSignin(1, {SigninKind::OAuth, "", "microsoft", "client-1", "a b"}));
        // Only the scopes ("a b") differ from SignInWithToken's settings. Kind, provider and
        // client are the same, so the token must still be there.
        QCOMPARE(store.RefreshToken(1), RefreshToken);
    }

    // A token belongs to its provider and client: changing either forgets it.
    void tokenForgottenWhenItsOwnerChanges_data() {
        // kind travels as an int and is cast back with SigninKind(kind).
        QTest::addColumn<int>("kind");
        QTest::addColumn<QByteArray>("provider");
        QTest::addColumn<QByteArray>("clientId");
        QTest::newRow("another provider")
            << int(SigninKind::OAuth) << QByteArray("google") << QByteArray("client-1");
        QTest::newRow("another client")
            << int(SigninKind::OAuth) << QByteArray("microsoft") << QByteArray("c2");
        QTest::newRow("back to a password") << int(SigninKind::Password) << QByteArray() << QByteArray();
    }

    void tokenForgottenWhenItsOwnerChanges() {
        QFETCH(int, kind);
        QFETCH(QByteArray, provider);
        QFETCH(QByteArray, clientId);
        // Each row starts from an account holding a token for microsoft/client-1, then changes the
        // provider, the client or the kind. Afterwards the token must be empty.
        AccountStore store = Load(OldFile);
        QVERIFY(SignInWithToken(store, 1));
        QVERIFY(
            store.SetSignin(1, {SigninKind(kind), "", provider.toStdString(), clientId.toStdString(), ""}));
        QVERIFY(store.RefreshToken(1).empty());
    }

    void damagedSigninFieldIsReported() {
        // "SCRAM SHA" has a blank inside, which the field test shows is rejected, so account 1
        // carries a Signin value that does not parse.
        AccountStore store = Load(
            "\"Server\",\"Email\",\"Username\",\"Password\",\"Port\",\"Signin\"\r\n"
            "\"pop.one\",\"one@example.org\",\"one\",\"\",\"110\",\"SCRAM SHA\"\r\n");
        // Select must throw a ConversionError whose message names "account 1". Reaching QFAIL
        // means nothing was thrown.
        try {
            store.Select(1);
            QFAIL("a damaged sign-in field went unnoticed");
        } catch (const ConversionError& e) {
            QVERIFY2(std::string(e.what()).find("account 1") != std::string::npos, e.what());
        }
        // Even though Select threw, the test requires selected.CurPort to hold the row's port,
        // 110.
        QCOMPARE(selected.CurPort, 110);
    }

    // The editor saves its texts and how the account signs in with one write;
    // the token goes only when its provider or client changes.
    void editorSavesSigninWithItsTexts_data() {
        // Each row edits account 2's OAuth client and scopes. tokenKept says whether the token
        // stored by SignInWithToken must survive the save.
        QTest::addColumn<QByteArray>("clientId");
        QTest::addColumn<QByteArray>("scopes");
        QTest::addColumn<bool>("tokenKept");
        QTest::newRow("sign-in unchanged") << QByteArray("client-1") << QByteArray() << true;
        QTest::newRow("other scopes") << QByteArray("client-1") << QByteArray("a b") << true;
        QTest::newRow("other client") << QByteArray("c2") << QByteArray() << false;
    }
    void editorSavesSigninWithItsTexts() {
        QFETCH(QByteArray, clientId);
        QFETCH(QByteArray, scopes);
        QFETCH(bool, tokenKept);
        AccountStore store = Load(OldFile);
        QVERIFY(SignInWithToken(store, 2));
        QVERIFY(store.Select(2));
        // The form comes from the selected account 2, and only Username changes. The reread then
        // shows whether Save left account 1's row as it was.
        AccountForm form = store.ModFormFromuser();
        form.Username = "renamed";
        const SigninSettings edited{SigninKind::OAuth, "", "microsoft", clientId.toStdString(),
                                    scopes.toStdString()};
        // A single Save carries both the form and the sign-in settings, and the selection must
        // hold the new settings at once.
        QVERIFY(store.Save(form, edited));
        QCOMPARE(selected.CurSignin, edited);

        AccountStore reread = Reread();
        QCOMPARE(reread.Username(2), std::string("renamed"));
        QCOMPARE(reread.Username(1), std::string("one"));
        SigninSettings signin;
        std::string error;
        QVERIFY(reread.Signin(2, signin, error));
        QCOMPARE(signin, edited);
        // The token stays for a change of scopes and goes for a change of client, the same rule
        // SetSignin follows in tokenForgottenWhenItsOwnerChanges.
        QCOMPARE(reread.RefreshToken(2), tokenKept ? RefreshToken : std::string());
    }

    // A damaged "Signin" field is rewritten by the next save of the editor.
    void editorSaveRepairsDamagedSigninField() {
        AccountStore store = Load(
            "\"Server\",\"Email\",\"Username\",\"Password\",\"Port\",\"Signin\"\r\n"
            "\"pop.one\",\"one@example.org\",\"one\",\"\",\"110\",\"SCRAM SHA\"\r\n");
        // Selecting the damaged account throws, yet the test requires ModFormFromuser to give a
        // form that Save accepts. Saving default settings replaces "SCRAM SHA", after which Signin
        // and Select both succeed.
        QVERIFY_THROWS_EXCEPTION(ConversionError, store.Select(1));
        QVERIFY(store.Save(store.ModFormFromuser(), SigninSettings{}));
        SigninSettings signin;
        std::string error;
        QVERIFY2(store.Signin(1, signin, error), error.c_str());
        QCOMPARE(signin, SigninSettings{});
        QVERIFY(store.Select(1));
    }

    // Reads the presets from data/providers.csv in the source tree. "microsoft" and "Google" must
    // each be present, with https URLs for authorization, token and device, some scopes, and a
    // pop3s server; an unknown name must give null.
    void presetsShipped() {
        std::vector<OAuthProvider> providers;
        std::string error;
        QVERIFY2(LoadOAuthProviders(VELTRIX_SOURCE_DIR "/data/providers.csv", providers, error),
                 error.c_str());
        for (const char* name : {"microsoft", "Google"}) {
            const OAuthProvider* provider = FindOAuthProvider(providers, name);
            QVERIFY(provider);
            // rfind starting at position 0 can only match at the very start, so these checks are
            // prefix tests.
            for (const std::string& url :
                 {provider->AuthorizationUrl, provider->TokenUrl, provider->DeviceUrl})
                QVERIFY2(url.rfind("https://", 0) == 0, url.c_str());
            QVERIFY(!provider->Scopes.empty());
            QVERIFY(provider->Server.rfind("pop3s://", 0) == 0);
        }
        QVERIFY(!FindOAuthProvider(providers, "nobody"));
    }

    void damagedPresetsAreReported() {
        const QString file = dir.filePath(QStringLiteral("providers.csv"));
        // The preset file holds only Provider and TokenUrl columns. The load must fail with an
        // error naming the missing AuthorizationUrl column.
        QVERIFY(WriteFile(file, "\"Provider\",\"TokenUrl\"\r\n\"x\",\"https://t\"\r\n"));
        std::vector<OAuthProvider> providers;
        std::string error;
        QVERIFY(!LoadOAuthProviders(file.toStdString(), providers, error));
        QVERIFY2(error.find("AuthorizationUrl") != std::string::npos, error.c_str());
        // A file that does not exist must also make LoadOAuthProviders return false.
        QVERIFY(
            !LoadOAuthProviders(dir.filePath(QStringLiteral("none.csv")).toStdString(), providers, error));
    }
};

// QTEST_GUILESS_MAIN runs the tests under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestSignin)
#include "test_signin.moc"

// Runs against a real Secret Service (registered with KEYRING: a private session bus and an unlocked
// gnome-keyring in a fresh HOME).
#include <QTemporaryDir>
#include <QTest>

#include "platform/keychain_credential_store.h"
#include "utils/settings.h"

using namespace corvane;

class TestKeychainCredentialStore : public QObject {
    Q_OBJECT
private slots:
    void entry_lifecycle()
    {
        KeychainCredentialStore store;
        const QString name = QStringLiteral("test/entry");
        QCOMPARE(store.read(name), std::nullopt);
        store.remove(name); // removing what is not there is no error

        store.write(name, QStringLiteral("first"));
        store.write(name, QStringLiteral("秘密 | \"quoted\" \n two lines"));
        QCOMPARE(store.read(name), QStringLiteral("秘密 | \"quoted\" \n two lines"));

        // A second store (a new process, in effect) sees what the first wrote.
        KeychainCredentialStore other;
        QCOMPARE(other.read(name), QStringLiteral("秘密 | \"quoted\" \n two lines"));

        store.remove(name);
        QCOMPARE(other.read(name), std::nullopt);
    }

    void settings_credentials_round_trip()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        KeychainCredentialStore store;
        Settings settings;
        settings.okx.api_key = "current-key";
        settings.okx.secret_key = "current-secret";
        settings.okx.passphrase = "current-pass";
        settings.okx.api_keys.push_back(OKXAPIKey::from_map({ { "name", "live" }, { "api_key", "k" },
            { "secret_key", "s" }, { "passphrase", "p" }, { "key_type", "live" } }));
        settings.save(dir.path(), store);
        QCOMPARE(Settings::load_from_files(dir.path(), store), settings);
    }
};

QTEST_GUILESS_MAIN(TestKeychainCredentialStore)
#include "test_keychain_credential_store.moc"

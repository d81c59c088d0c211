// A session bus that accepts the connection and never answers: every keychain job hangs, as it does with a
// display and no bus.  The store must give up after its time-out with a Timeout error, not hang the caller.
#include <QTemporaryDir>
#include <QTest>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include "platform/keychain_credential_store.h"

using namespace corvane;
using namespace std::chrono_literals;

class TestKeychainStoreTimeout : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY(_dir.isValid());
        const QString socket = _dir.filePath(QStringLiteral("bus"));
        // Listening is enough: the kernel accepts the connection, nobody reads or writes on it.
        _silent_bus = ::socket(AF_UNIX, SOCK_STREAM, 0);
        QVERIFY(_silent_bus >= 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        const QByteArray path = socket.toLocal8Bit();
        QVERIFY(static_cast<std::size_t>(path.size()) < sizeof(address.sun_path));
        std::memcpy(address.sun_path, path.constData(), static_cast<std::size_t>(path.size()));
        QCOMPARE(::bind(_silent_bus, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
        QCOMPARE(::listen(_silent_bus, 16), 0);
        // Must be in place before anything in the process talks to the session bus.
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + socket.toUtf8());
        qunsetenv("DISPLAY");
    }

    void operation_times_out_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::newRow("read") << "read";
        QTest::newRow("write") << "write";
        QTest::newRow("delete") << "delete";
    }
    void operation_times_out()
    {
        QFETCH(QString, operation);
        KeychainCredentialStore store(50ms);
        try {
            if (operation == QLatin1String("read"))
                store.read(QStringLiteral("entry"));
            else if (operation == QLatin1String("write"))
                store.write(QStringLiteral("entry"), QStringLiteral("secret"));
            else
                store.remove(QStringLiteral("entry"));
            QFAIL("a store that never answers reported success");
        } catch (const CredentialStoreError& error) {
            QCOMPARE(error.kind(), CredentialStoreError::Kind::Timeout);
        }
    }

    void cleanupTestCase() { ::close(_silent_bus); }

private:
    QTemporaryDir _dir;
    int _silent_bus = -1;
};

QTEST_GUILESS_MAIN(TestKeychainStoreTimeout)
#include "test_keychain_store_timeout.moc"

// The store that reads the window's credentials while the window is built: the read begins at once on its own
// thread, the first read of that entry takes its outcome, and nothing reaches the store out of order.
#include <QTest>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/memory_credential_store.h"
#include "platform/prefetched_credential_store.h"

using namespace corvane;

namespace {

// A store whose reads wait until released; it keeps the order in which operations reached it.
class GatedStore final : public CredentialStore {
public:
    std::optional<QString> read(const QString& name) override
    {
        std::unique_lock lock(_mutex);
        _log.push_back("read " + name.toStdString());
        _changed.notify_all();
        _changed.wait(lock, [this] { return _open; });
        lock.unlock();
        return inner.read(name);
    }
    void write(const QString& name, const QString& secret) override
    {
        record("write " + name.toStdString());
        inner.write(name, secret);
    }
    void remove(const QString& name) override
    {
        record("remove " + name.toStdString());
        inner.remove(name);
    }

    void open()
    {
        const std::lock_guard lock(_mutex);
        _open = true;
        _changed.notify_all();
    }
    bool wait_for_operations(size_t count)
    {
        std::unique_lock lock(_mutex);
        return _changed.wait_for(lock, std::chrono::seconds(30), [&] { return _log.size() >= count; });
    }
    std::vector<std::string> log() const
    {
        const std::lock_guard lock(_mutex);
        return _log;
    }

    MemoryCredentialStore inner;

private:
    void record(std::string entry)
    {
        const std::lock_guard lock(_mutex);
        _log.push_back(std::move(entry));
        _changed.notify_all();
    }

    mutable std::mutex _mutex;
    std::condition_variable _changed;
    std::vector<std::string> _log;
    bool _open = false;
};

const QString entry = QStringLiteral("user_prefs/api");

} // namespace

class TestPrefetchedCredentialStore : public QObject {
    Q_OBJECT
private slots:
    void first_read_takes_the_prefetched_outcome()
    {
        GatedStore store;
        store.inner.write(entry, QStringLiteral("stored"));
        PrefetchedCredentialStore prefetched(store, entry);
        // The read is out before anybody asked for it.
        QVERIFY(store.wait_for_operations(1));
        store.open();
        QCOMPARE(prefetched.read(entry), QStringLiteral("stored"));
        QCOMPARE(store.log().size(), size_t(1));

        // Later reads ask the store again and see what it holds now.
        store.inner.write(entry, QStringLiteral("changed"));
        QCOMPARE(prefetched.read(entry), QStringLiteral("changed"));
        QCOMPARE(prefetched.read(QStringLiteral("other")), std::nullopt);
        QCOMPARE(store.log().size(), size_t(3));
    }

    void failure_reaches_the_first_reader()
    {
        MemoryCredentialStore store;
        store.fail_with(CredentialStoreError::Kind::AccessDenied);
        PrefetchedCredentialStore prefetched(store, entry);
        try {
            prefetched.read(entry);
            QFAIL("the failed read was not reported");
        } catch (const CredentialStoreError& error) {
            QCOMPARE(error.kind(), CredentialStoreError::Kind::AccessDenied);
        }
        store.fail_with(std::nullopt);
        QCOMPARE(prefetched.read(entry), std::nullopt);
    }

    void write_waits_for_the_read_still_out()
    {
        GatedStore store;
        store.inner.write(entry, QStringLiteral("old"));
        PrefetchedCredentialStore prefetched(store, entry);
        QVERIFY(store.wait_for_operations(1));
        std::thread writer([&] { prefetched.write(entry, QStringLiteral("new")); });
        // The write is held while the read is out, then follows it.
        QTest::qWait(100);
        QCOMPARE(store.log(), std::vector<std::string> { "read user_prefs/api" });
        store.open();
        writer.join();
        QCOMPARE(store.log(), (std::vector<std::string> { "read user_prefs/api", "write user_prefs/api" }));
        // The prefetched value went stale with the write: the next read asks the store.
        QCOMPARE(prefetched.read(entry), QStringLiteral("new"));
    }
};

QTEST_GUILESS_MAIN(TestPrefetchedCredentialStore)
#include "test_prefetched_credential_store.moc"

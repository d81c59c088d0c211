// The credentials' store record: when a save reaches the store, and what a failed read or write changes.

#include <QCoreApplication>
#include <QTest>

#include "core/stored_credentials.h"
#include "support/counting_credential_store.h"
#include "support/text_list.h"

using namespace corvane;
using namespace corvane::test;

namespace {

// The two sets share no field value, so a mix of both cannot pass for either.
const ApiCredentials a { "key-a", "secret-a", "pass-a" };
const ApiCredentials b { "key-b", "secret-b", "pass-b" };

} // namespace

// Each run starts with a new counting store, so the number of writes belongs to that run alone.
// The object under test may write only after a successful read or after the trader has entered
// values.
class TestStoredCredentials : public QObject {
    Q_OBJECT

private slots:
    // Steps: "load", "save a", "save b", "save none" (empty values), "enter" (the trader entered the values),
    // "break reads" / "break writes" / "heal" (the store starts or stops failing).  Each step's failure is
    // expected or not by its "!" suffix.
    void writes_data()
    {
        QTest::addColumn<QString>("stored"); // "" or "a": the record before the run
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<int>("writes");
        QTest::addColumn<QString>("holds"); // "a", "b" or "-"
        // Empty values equal a missing record, so saving them is no change.
        QTest::newRow("nothing stored, nothing to store") << "" << texts({ "load", "save none" }) << 0 << "-";
        QTest::newRow("new values") << "" << texts({ "load", "save a" }) << 1 << "a";
        // The load remembers the record, and saves that match it never reach the store.
        QTest::newRow("unchanged values, many saves")
            << "a" << texts({ "load", "save a", "save a", "save a" }) << 0 << "a";
        QTest::newRow("changed values") << "a" << texts({ "load", "save b", "save b" }) << 1 << "b";
        // The save is skipped without an error. The store still has record a, yet holds(a) is
        // false, because holds() answers from what this object has read or written.
        QTest::newRow("never read: nothing written") << "a" << texts({ "save b" }) << 0 << "-";
        // A store that works again is not enough; the block stays until a read succeeds or values
        // are entered.
        QTest::newRow("read failed: nothing written")
            << "a" << texts({ "break reads", "load!", "heal", "save b" }) << 0 << "-";
        QTest::newRow("read failed, trader entered values")
            << "a" << texts({ "break reads", "load!", "heal", "enter", "save b" }) << 1 << "b";
        // The count includes the failed attempt. Later saves of the same values return quietly
        // without trying, even once the store works again.
        QTest::newRow("failed write is not retried for the same values")
            << "" << texts({ "load", "break writes", "save a!", "save a", "save a", "heal", "save a" }) << 1 << "-";
        // Two writes: the failed one for a and the successful one for b.
        QTest::newRow("failed write: other values are tried")
            << "" << texts({ "load", "break writes", "save a!", "heal", "save b" }) << 2 << "b";
        // Entering values clears the memory of the failed attempt, so the same values are tried
        // again.
        QTest::newRow("failed write: values entered again are tried")
            << "" << texts({ "load", "break writes", "save a!", "heal", "enter", "save a" }) << 2 << "a";
    }
    void writes()
    {
        QFETCH(QString, stored);
        QFETCH(QStringList, steps);
        QFETCH(int, writes);
        QFETCH(QString, holds);
        CountingCredentialStore store;
        StoredCredentials credentials(store);
        if (stored == QLatin1String("a")) {
            StoredCredentials writer(store);
            // This separate writer has read nothing, so without this call its save would be
            // skipped and the store would stay empty.
            writer.note_entered();
            writer.save_credentials(a);
            // Drops the preparing write from the count, leaving just those caused by the steps.
            store.writes = 0;
        }
        // Taken by copy, because the suffix is removed from it below.
        for (QString step : steps) {
            const bool fails = step.endsWith(QLatin1Char('!'));
            step.remove(QLatin1Char('!'));
            bool failed = false;
            try {
                if (step == QLatin1String("load"))
                    credentials.load_credentials();
                else if (step == QLatin1String("save a"))
                    credentials.save_credentials(a);
                else if (step == QLatin1String("save b"))
                    credentials.save_credentials(b);
                else if (step == QLatin1String("save none"))
                    credentials.save_credentials({});
                else if (step == QLatin1String("enter"))
                    credentials.note_entered();
                else if (step == QLatin1String("break reads"))
                    store.fail_reads = true;
                else if (step == QLatin1String("break writes"))
                    store.fail_writes = true;
                else if (step == QLatin1String("heal"))
                    store.fail_reads = store.fail_writes = false;
            } catch (const CredentialStoreError&) {
                failed = true;
            }
            // Checked after each step, so an unexpected failure, or a missing one, is reported
            // with the step that caused it.
            QVERIFY2(failed == fails, qPrintable(step));
        }
        QCOMPARE(store.writes, writes);
        QCOMPARE(credentials.holds(a), holds == QLatin1String("a"));
        QCOMPARE(credentials.holds(b), holds == QLatin1String("b"));
    }

    void round_trip()
    {
        CountingCredentialStore store;
        StoredCredentials writer(store);
        // Reading an empty store succeeds and thereby permits the save that follows.
        writer.load_credentials();
        // The quote, the backslash and the non-ASCII text need correct escaping and encoding to
        // survive the JSON entry.
        writer.save_credentials({ "k", "s\"\\", "p 密码" });
        StoredCredentials reader(store);
        const auto record = reader.load_credentials();
        // Returns from the test when there is no record, so the dereference below is not reached.
        QVERIFY(record);
        QCOMPARE(*record, (ApiCredentials { "k", "s\"\\", "p 密码" }));
        QVERIFY(reader.holds(*record));
    }

    // An entry that is not a record of three strings is an error whose text quotes nothing of it.
    void unreadable_entry_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::newRow("not JSON") << "s3cr3t";
        QTest::newRow("array") << "[\"s3cr3t\"]";
        QTest::newRow("a field missing") << "{\"api_key\": \"k\", \"secret_key\": \"s3cr3t\"}";
        // The number 1 is not turned into text; the whole entry is refused.
        QTest::newRow("a field not text") << "{\"api_key\": \"k\", \"secret_key\": \"s3cr3t\", \"passphrase\": 1}";
    }
    void unreadable_entry()
    {
        QFETCH(QString, entry);
        CountingCredentialStore store;
        // Goes to the inner store directly and so past the write counter, which must still be 0 at
        // the end.
        store.inner.write(StoredCredentials::entry_name(), entry);
        StoredCredentials credentials(store);
        try {
            credentials.load_credentials();
            QFAIL("read");
        } catch (const std::runtime_error& error) {
            // JSON parser messages often quote the input they stopped at, so passing one on could
            // reveal part of a secret. Each entry contains this marker.
            QVERIFY(!QString::fromUtf8(error.what()).contains(QLatin1String("s3cr3t")));
        }
        // Unread, so a save writes nothing over it.
        credentials.save_credentials({ "x", "y", "z" });
        QCOMPARE(store.writes, 0);
    }
};

QTEST_GUILESS_MAIN(TestStoredCredentials)
#include "test_stored_credentials.moc"

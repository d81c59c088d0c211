/*
 * Checks how Settings are loaded from and saved to settings.json, api_keys.json and a credential
 * store. Saving puts the credentials into the store and everything else into the two files, and
 * loading joins them again, also from older key files that still hold credentials. Before each
 * test init() supplies an empty config folder and a fresh in-memory store, which can be told to
 * fail so that the error paths are reached. The last slot alone works on the program's own config
 * folder, through get_settings() and reload_settings(), and removes that folder when it ends.
 */
#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include "platform/memory_credential_store.h"
#include "support/comparable_text.h"
#include "utils/settings.h"

using namespace corvane;
using Kind = CredentialStoreError::Kind;

namespace {

Json parse(const QString& text)
{
    return Json::parse(text.toStdString());
}

// A file that cannot be opened gives a marker instead of empty bytes, so a comparison tells a
// missing file from an empty one.
QByteArray read_bytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// The checks return from this helper only. A failure is recorded, but the calling slot goes on.
void write_bytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

// Goes through from_map, the same route as loaded data, so anything not given here, such as
// broker_id, takes whatever from_map supplies. The argument order differs from the map order, with
// the type second.
OKXAPIKey key(const char* name, const char* type, const char* api, const char* secret, const char* pass)
{
    return OKXAPIKey::from_map({ { "name", name }, { "api_key", api }, { "secret_key", secret }, { "passphrase", pass },
        { "key_type", type } });
}

// Settings that differ from the defaults in every section and hold credentials.
Settings sample()
{
    Settings settings;
    settings.app.log_level = "DEBUG";
    settings.trading.default_leverage = 25;
    settings.risk_control.max_daily_loss = 250.5;
    settings.ui.language = "en_US";
    settings.okx.api_keys = { key("模拟密钥", "demo", "demo-key", "demo-secret", "demo-pass"),
        key("实盘密钥", "live", "live-key", "live-secret", "live-pass") };
    // An absent broker_id must survive as null in the file and come back as absent, which
    // save_then_load checks on this key. It is cleared before load_key is given the key, so
    // load_key sees its final state.
    settings.okx.api_keys[1].broker_id = std::nullopt;
    settings.okx.load_key(settings.okx.api_keys[1]);
    return settings;
}

} // namespace

class TestSettings : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this before each slot and each data row. The temporary folder itself lasts for
    // the whole run, so its config subfolder has to be emptied here. This also clears the
    // directories that some slots put in place of a file. A new store drops both old entries and
    // any failure that was set on the last one.
    void init()
    {
        QVERIFY(_dir.isValid());
        QDir(config()).removeRecursively();
        QVERIFY(QDir().mkpath(config()));
        _store = std::make_unique<MemoryCredentialStore>();
    }

    void missing_files_give_defaults()
    {
        // With nothing on disk the store is not even asked.
        _store->fail_with(Kind::Unavailable);
        QCOMPARE(Settings::load_from_files(config(), *_store), Settings {});
        // The first load has a folder without files, this one has no folder at all. Both are a
        // normal first start and not an error.
        QCOMPARE(Settings::load_from_files(_dir.filePath(QStringLiteral("absent")), *_store), Settings {});
    }

    void loads_sections_data()
    {
        QTest::addColumn<QString>("settings_file");
        // Stating only the difference keeps the rows independent of the defaults: {"ui": {"theme":
        // "light"}} changes the theme and leaves every other field as to_map gives it.
        QTest::addColumn<QString>("patch"); // merge patch onto the default map form
        QTest::newRow("one field") << R"({"trading": {"default_leverage": 20}})"
                                   << R"({"trading": {"default_leverage": 20}})";
        QTest::newRow("lowest leverage") << R"({"trading": {"default_leverage": 1}})"
                                         << R"({"trading": {"default_leverage": 1}})";
        // JSON does not tell 125.0 from 125 in meaning, so a float without a fraction passes for a
        // whole number. The value 1.5 is refused in bad_files_fail_data.
        QTest::newRow("highest leverage, whole float") << R"({"trading": {"default_leverage": 125.0}})"
                                                       << R"({"trading": {"default_leverage": 125}})";
        // The patch leaves out "extra" and "font", so the row fails if an unknown name finds its
        // way into the map form.
        QTest::newRow("unknown names ignored") << R"({"extra": 1, "ui": {"theme": "light", "font": "x"}})"
                                               << R"({"ui": {"theme": "light"}})";
    }
    void loads_sections()
    {
        QFETCH(QString, settings_file);
        QFETCH(QString, patch);
        write_bytes(config_file("settings.json"), settings_file.toUtf8());
        Json expected = Settings {}.to_map();
        expected.merge_patch(parse(patch));
        QCOMPARE(dumped(Settings::load_from_files(config(), *_store).to_map()), dumped(expected));
    }

    void bad_files_fail_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("content");
        // A bad value is reported as a ValidationError with its dotted path, where list items
        // appear by index, as in okx.api_keys.0.key_type. Files that cannot be parsed, or whose
        // top level is not an object, have no such path and must raise SettingsError.
        QTest::addColumn<QString>("field"); // empty: the file itself is refused
        QTest::newRow("leverage 0") << "settings.json" << QByteArray(R"({"trading": {"default_leverage": 0}})")
                                    << "trading.default_leverage";
        QTest::newRow("leverage 126") << "settings.json" << QByteArray(R"({"trading": {"default_leverage": 126}})")
                                      << "trading.default_leverage";
        QTest::newRow("order size 0") << "settings.json" << QByteArray(R"({"trading": {"default_order_size": 0}})")
                                      << "trading.default_order_size";
        QTest::newRow("text for a number")
            << "settings.json" << QByteArray(R"({"risk_control": {"max_daily_loss": "9"}})")
            << "risk_control.max_daily_loss";
        QTest::newRow("fraction for a whole number")
            << "settings.json" << QByteArray(R"({"ui": {"update_interval_ms": 1.5}})") << "ui.update_interval_ms";
        QTest::newRow("section not a map") << "settings.json" << QByteArray(R"({"app": "x"})") << "app";
        QTest::newRow("key field") << "api_keys.json" << QByteArray(R"({"okx": {"api_keys": [{"key_type": 1}]}})")
                                   << "okx.api_keys.0.key_type";
        // The flat credential is named by its place in the key list, which shows that the old
        // layout is converted before the fields are checked.
        QTest::newRow("old layout, bad credential")
            << "api_keys.json" << QByteArray(R"({"okx": {"api_key": 7}})") << "okx.api_keys.0.api_key";
        QTest::newRow("not an object") << "settings.json" << QByteArray("[]") << "";
        QTest::newRow("key file not an object") << "api_keys.json" << QByteArray(R"("okx")") << "";
        // Text cut off in the middle of a credential. Parsers like to quote the place where they
        // stopped, and bad_files_fail() makes sure that the secret does not reach the message.
        QTest::newRow("not JSON") << "api_keys.json" << QByteArray("{\"okx\": {\"secret_key\": \"s3cr3t") << "";
        // 1e400 does not fit a double, so the parser already refuses the text and no field can be
        // named.
        QTest::newRow("number out of range")
            << "settings.json" << QByteArray(R"({"risk_control": {"max_order_size": 1e400}})") << "";
        // The byte 0xff cannot occur in UTF-8 at all, so the file is refused as a whole.
        QTest::newRow("not UTF-8") << "settings.json" << QByteArray("{\"app\": {\"name\": \"\xff\"}}") << "";
    }
    void bad_files_fail()
    {
        QFETCH(QString, file);
        QFETCH(QByteArray, content);
        QFETCH(QString, field);
        write_bytes(config_file(file), content);
        try {
            Settings::load_from_files(config(), *_store);
            QFAIL("loaded");
        } catch (const ValidationError& error) {
            QCOMPARE(QString::fromStdString(error.field()), field);
        } catch (const SettingsError& error) {
            QVERIFY2(field.isEmpty(), error.what());
            // An older key file holds credentials: the error never quotes the file.
            QVERIFY(!QString::fromUtf8(error.what()).contains(QLatin1String("s3cr3t")));
        }
        // A refused file is left byte for byte as it was, so that the user can still repair it.
        QCOMPARE(read_bytes(config_file(file)), content);
    }

    void unreadable_file_fails()
    {
        QVERIFY(QDir().mkpath(config_file("settings.json"))); // exists, cannot be read as a file
        // A file that is there but cannot be read must not be treated like a missing one, which
        // quietly gives the defaults.
        QVERIFY_THROWS_EXCEPTION(SettingsError, Settings::load_from_files(config(), *_store));
    }

    void save_then_load()
    {
        // Covers a full round trip, then a save with a shorter key list, where entries left over
        // from the first save have to disappear.
        const Settings saved = sample();
        saved.save(config(), *_store);

        const QByteArray keys_file = read_bytes(config_file("api_keys.json"));
        for (const char* credential :
            { "demo-key", "demo-secret", "demo-pass", "live-key", "live-secret", "live-pass" })
            QVERIFY2(!keys_file.contains(credential), credential);
        const Json okx = Json::parse(keys_file.toStdString())["okx"];
        std::vector<std::string> names;
        for (const auto& item : okx.items())
            names.push_back(item.key());
        // Compares names and order together. The exact list also shows that api_key, secret_key
        // and passphrase are missing at this level, and does so without knowing their values.
        QCOMPARE(names,
            (std::vector<std::string> {
                "api_keys", "simulated", "broker_id", "rest_url", "ws_public_url", "ws_private_url" }));
        QCOMPARE(okx["api_keys"][1].dump(), std::string(R"({"name":"实盘密钥","key_type":"live","broker_id":null})"));
        // Indented by two, non-ASCII written as itself.
        QVERIFY(keys_file.startsWith("{\n  \"okx\": {\n    \"api_keys\""));
        QVERIFY(keys_file.contains("实盘密钥"));
        const QByteArray settings_file = read_bytes(config_file("settings.json"));
        QVERIFY(settings_file.startsWith("{\n  \"app\""));
        QVERIFY(!settings_file.contains("okx"));

        // One entry for the connection's own credentials and one for each of the two keys.
        QCOMPARE(_store->entries().size(), 3);
        QCOMPARE(Settings::load_from_files(config(), *_store), saved);

        // Fewer keys: the entries of the keys that left the list go too.
        Settings fewer = saved;
        // This drops the key that sample() passed to load_key. The connection keeps its own
        // credentials in its own entry, so two entries remain and the load below still matches.
        fewer.okx.api_keys.pop_back();
        fewer.save(config(), *_store);
        QCOMPARE(_store->entries().size(), 2);
        QCOMPARE(Settings::load_from_files(config(), *_store), fewer);
    }

    void save_without_config_folder_creates_nothing()
    {
        QVERIFY(QDir(config()).removeRecursively());
        // The folder is a precondition that save() does not establish itself. The checks below
        // show that it fails before any credential has reached the store.
        QVERIFY_THROWS_EXCEPTION(SettingsError, sample().save(config(), *_store));
        QVERIFY(!QDir(config()).exists());
        QVERIFY(_store->entries().isEmpty());
    }

    // No credential is lost: when the store fails, or the key file cannot be replaced, the key file on disk
    // and the store entries stay as they were, and they still load together.
    void failed_save_keeps_keys_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::newRow("store down") << "down";
        QTest::newRow("store refuses the first write") << "write 0";
        // The count starts at 0, so two writes have already gone through when this one fails, and
        // both have to be undone.
        QTest::newRow("store fails halfway") << "write 2";
        QTest::newRow("key file cannot be replaced") << "file";
    }
    void failed_save_keeps_keys()
    {
        QFETCH(QString, failure);
        const Settings before = sample();
        before.save(config(), *_store);
        const QByteArray keys_file = read_bytes(config_file("api_keys.json"));
        // A copy, so the saves below cannot change what the result is compared with.
        const auto entries = _store->entries();

        // Another list, in another order, with other credentials.
        Settings after = before;
        // Store entries are named by list position, so swapping the keys is the hardest case. If a
        // failed save left the new entries beside the old file, item 0 would still be the demo key
        // by name but would load the credentials of the live key.
        std::swap(after.okx.api_keys[0], after.okx.api_keys[1]);
        after.okx.api_keys[0].secret_key = "new-secret";
        after.okx.api_keys.push_back(key("third", "demo", "k3", "s3", "p3"));
        after.okx.api_key = "new-current";

        if (failure == QLatin1String("down"))
            _store->fail_with(Kind::Unavailable);
        else if (failure == QLatin1String("write 0"))
            _store->fail_one_write(0, Kind::AccessDenied);
        else if (failure == QLatin1String("write 2"))
            _store->fail_one_write(2, Kind::Failed);
        else
            QVERIFY(QFile::remove(config_file("api_keys.json")) && QDir().mkpath(config_file("api_keys.json")));

        try {
            after.save(config(), *_store);
            QFAIL("saved");
        } catch (const CredentialStoreError&) {
            // Store failures must surface as CredentialStoreError and a blocked file as
            // SettingsError, so the caller can tell the two apart.
            QVERIFY(failure != QLatin1String("file"));
        } catch (const SettingsError&) {
            QCOMPARE(failure, QStringLiteral("file"));
            // rmdir removes only an empty directory, so this also shows that nothing was left
            // inside. The old file is then put back, because the shared checks below need
            // something to read. For this row the telling check is therefore the one on the store
            // entries, which must have been restored.
            QVERIFY(QDir().rmdir(config_file("api_keys.json")));
            write_bytes(config_file("api_keys.json"), keys_file);
        }
        // Lifts the "down" failure; without this the final load could not fetch any credentials.
        _store->fail_with(std::nullopt);
        QCOMPARE(read_bytes(config_file("api_keys.json")), keys_file);
        QCOMPARE(_store->entries(), entries);
        QCOMPARE(Settings::load_from_files(config(), *_store).okx, before.okx);
    }

    void migrates_old_key_layout_data()
    {
        QTest::addColumn<QString>("settings_file");
        QTest::addColumn<QString>("keys_file");
        // The expected connection, as fields of a record (its endpoints derived from them).
        QTest::addColumn<QString>("okx");
        // The flat credentials turn into a list with one key and also stay as the current
        // connection. The key type follows simulated: false gives "live", and the next row shows
        // that a missing value gives "demo".
        QTest::newRow("old layout, live")
            << "{}"
            << R"({"okx": {"api_key": "k", "secret_key": "s", "passphrase": "p", "simulated": false}})"
            << R"({"api_keys": [{"name": "导入的密钥", "api_key": "k", "secret_key": "s", "passphrase": "p",
                                 "key_type": "live", "broker_id": "9999"}],
                   "api_key": "k", "secret_key": "s", "passphrase": "p", "simulated": false})";
        // Here broker_id is null in the old file and must stay null in the new key, not be filled
        // with the default. Credentials that neither the file nor the empty store has come out as
        // empty text.
        QTest::newRow("old layout without simulated")
            << "{}"
            << R"({"okx": {"api_key": "k", "broker_id": null}})"
            << R"({"api_keys": [{"name": "导入的密钥", "api_key": "k", "secret_key": "", "passphrase": "",
                                 "key_type": "demo", "broker_id": null}],
                   "api_key": "k", "broker_id": null})";
        // The presence of api_keys marks the new layout, even when the list is empty. Otherwise a
        // user who deleted all keys would get one back on the next start.
        QTest::newRow("empty key list is not migrated")
            << "{}"
            << R"({"okx": {"api_keys": [], "api_key": "k", "simulated": false}})"
            << R"({"api_key": "k", "simulated": false})";
        // This row and the next fix the precedence: the okx section of settings.json counts only
        // while the key file has none of its own.
        QTest::newRow("key file without okx") << R"({"okx": {"api_keys": [], "api_key": "from settings"}})"
                                              << R"({"other": 1})"
                                              << R"({"api_key": "from settings"})";
        QTest::newRow("key file wins") << R"({"okx": {"api_keys": [], "api_key": "from settings"}})"
                                       << R"({"okx": {"api_keys": [], "api_key": "from keys"}})"
                                       << R"({"api_key": "from keys"})";
    }
    void migrates_old_key_layout()
    {
        QFETCH(QString, settings_file);
        QFETCH(QString, keys_file);
        QFETCH(QString, okx);
        write_bytes(config_file("settings.json"), settings_file.toUtf8());
        write_bytes(config_file("api_keys.json"), keys_file.toUtf8());
        // The expected side also passes through from_map and to_map, so derived fields appear on
        // both sides and need not be spelled out in the rows.
        const Json expected = OKXConfig::from_map(parse(okx)).to_map();
        QCOMPARE(dumped(Settings::load_from_files(config(), *_store).okx.to_map()), dumped(expected));
        // Loading writes nothing.
        QCOMPARE(read_bytes(config_file("api_keys.json")), keys_file.toUtf8());
    }

    void credentials_from_file_or_store()
    {
        // The source is chosen for each credential on its own. A field present in the file wins
        // even when it is empty, so secret_key stays "" although the store has "cs", while the
        // absent api_key is fetched as "ck". Key "a" mixes both sources: its api_key comes from
        // the file and its secret_key, "s0", from the store.
        write_bytes(
            config_file("api_keys.json"), R"({"okx": {"api_keys": [{"name": "a", "api_key": "in file"}, {"name": "b"}],
                                                            "secret_key": "", "simulated": true}})");
        // The store is not needed for what the file holds.
        _store->write(
            QStringLiteral("settings/okx"), QStringLiteral(R"({"api_key":"ck","secret_key":"cs","passphrase":"cp"})"));
        // The last part of the entry name is the position in the list, so this one belongs to key
        // "a". Key "b" has no entry.
        _store->write(QStringLiteral("settings/okx/api_keys/0"),
            QStringLiteral(R"({"api_key":"stored","secret_key":"s0","passphrase":"p0"})"));
        const OKXConfig okx = Settings::load_from_files(config(), *_store).okx;
        QCOMPARE(okx.api_key, std::string("ck"));
        QCOMPARE(okx.secret_key, std::string(""));
        QCOMPARE(okx.passphrase, std::string("cp"));
        QCOMPARE(okx.api_keys[0].api_key, std::string("in file"));
        QCOMPARE(okx.api_keys[0].secret_key, std::string("s0"));
        QCOMPARE(okx.api_keys[1].secret_key, std::string("")); // neither in the file nor in the store

        // A store that fails is an error, not empty credentials that a later save would write back.
        _store->fail_with(Kind::Timeout);
        QVERIFY_THROWS_EXCEPTION(CredentialStoreError, Settings::load_from_files(config(), *_store));

        // An older file that holds every credential loads without the store.
        write_bytes(config_file("api_keys.json"), R"({"okx": {"api_key": "k", "secret_key": "s", "passphrase": "p"}})");
        // The store is still set to time out here, so this load would throw if it asked for
        // anything.
        QCOMPARE(Settings::load_from_files(config(), *_store).okx.secret_key, std::string("s"));
    }

    // The process-wide instance reads the program's own config folder; its files hold no credentials to fetch.
    void process_wide_instance()
    {
        QDir program_config(config_dir());
        // This check has to come before the guard below is set up. The guard deletes the folder
        // with all its content, and on a developer's machine that could be a real configuration.
        QVERIFY2(!program_config.exists(), "the program's config folder is in the way");
        QVERIFY(program_config.mkpath(QStringLiteral(".")));
        // A guard and not a last line, because a failing check returns early and would leave the
        // folder behind, which would then block the next run.
        const auto remove_folder = qScopeGuard([&] { program_config.removeRecursively(); });
        const QString settings_path = program_config.filePath(QStringLiteral("settings.json"));
        const QString keys_path = program_config.filePath(QStringLiteral("api_keys.json"));

        write_bytes(settings_path, R"({"trading": {"default_leverage": 20}})");
        // The first call reads the files and keeps the result, so settings.json must be written
        // before it. The other slots use load_from_files and leave the shared instance alone.
        const auto first = get_settings();
        write_bytes(settings_path, R"({"trading": {"default_leverage": 30}})");
        // Compares the pointers, not the contents: the changed file goes unnoticed until a reload.
        QCOMPARE(get_settings(), first);
        QCOMPARE(first->trading.default_leverage, 20);

        const auto reloaded = reload_settings();
        QVERIFY(reloaded != first);
        QCOMPARE(reloaded->trading.default_leverage, 30);
        // A reload replaces the shared instance and does not alter the old one, so code that still
        // holds the earlier pointer keeps a consistent set of values.
        QCOMPARE(first->trading.default_leverage, 20);

        // One bad value discards both files, and the stand-in defaults are never saved over them.
        const QByteArray bad_settings = R"({"trading": {"default_leverage": 0}})";
        const QByteArray keys = R"({"okx": {"api_key": "k", "secret_key": "s", "passphrase": "p"}})";
        write_bytes(settings_path, bad_settings);
        write_bytes(keys_path, keys);
        const auto stand_in = reload_settings();
        QCOMPARE(*stand_in, Settings {});
        QVERIFY(stand_in->is_stand_in());
        QVERIFY_THROWS_EXCEPTION(SettingsError, stand_in->save(config_dir(), *_store));
        QCOMPARE(read_bytes(settings_path), bad_settings);
        QCOMPARE(read_bytes(keys_path), keys);
        // The refused save must not have written to the store either.
        QVERIFY(_store->entries().isEmpty());
    }

private:
    // A subfolder of the temporary directory, so slots can delete or recreate it without touching
    // the directory that QTemporaryDir owns and removes at the end.
    QString config() const { return _dir.filePath(QStringLiteral("config")); }
    QString config_file(const QString& name) const { return QDir(config()).filePath(name); }
    QString config_file(const char* name) const { return config_file(QString::fromUtf8(name)); }

    QTemporaryDir _dir;
    std::unique_ptr<MemoryCredentialStore> _store;
};

// No window system is needed, so the tests also run on a machine without a display.
QTEST_GUILESS_MAIN(TestSettings)
#include "test_settings.moc"

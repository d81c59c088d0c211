/*
 * Runs a fake exchange for the life of one fixture and points the program at it through an
 * environment variable. The server starts first because its base URL goes into that variable, and
 * both are ready before a test can make a window. The variable belongs to the whole process, so
 * the destructor removes it again.
 */
#include "exchange_fixture.h"

#include <QTest>

namespace corvane::test {

ExchangeFixture::ExchangeFixture(std::optional<FakeCredentials> stored)
{
    fake.start();
    qputenv("CORVANE_REST_URL", QByteArray::fromStdString(fake.base_url()));
    if (stored)
        store_record(stored->api_key.c_str(), stored->secret_key.c_str(), stored->passphrase.c_str());
}

ExchangeFixture::~ExchangeFixture()
{
    qunsetenv("CORVANE_REST_URL");
}

MainWindowOptions ExchangeFixture::options()
{
    MainWindowOptions options = WindowFixture::options();
    // The factory holds its own reference to the list, so it does not depend on the fixture's
    // member.
    options.key_hook_factory = [hooks = hooks] {
        auto hook = std::make_shared<ScriptedKeyHook>();
        hooks->push_back(hook);
        return hook;
    };
    return options;
}

bool ExchangeFixture::wait_for(const std::function<bool()>& condition, int timeout_ms)
{
    // Qt events go on being processed during the wait, so the window's own work can fulfil the
    // condition.
    return QTest::qWaitFor(condition, timeout_ms);
}

bool ExchangeFixture::wait_for_log(const QString& message, int times) const
{
    return wait_for([&] { return count(message) >= times; });
}

QStringList ExchangeFixture::client_requests() const
{
    QStringList list;
    for (const RecordedRequest& request : fake.requests()) {
        const bool instrument_list = request.path == "/api/v5/public/instruments"
            && (request.query == "instType=SWAP" || request.query == "instType=SPOT");
        if (!request.has_header("x-broker-id") && !instrument_list)
            continue;
        const std::string query = request.query.empty() ? std::string() : "?" + request.query;
        list << QString::fromStdString(request.method + " " + request.path + query);
    }
    return list;
}

} // namespace corvane::test

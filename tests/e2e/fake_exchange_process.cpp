/*
 * Runs the fake exchange as a child process and drives it over loopback HTTP. A successful start()
 * must come first, since it learns the port from the child's first line of output and every
 * control call uses that port. The commands go through post() and shrink the reply to a bool,
 * while state() returns the parsed JSON.
 */
#include "fake_exchange_process.h"

#include <signal.h>
#include <sys/prctl.h>

#include <QTest>
#include <QUrl>

#include <httplib.h>

namespace corvane::test {

using Json = nlohmann::ordered_json;

namespace {

// A failed request (null) and unparsable text (a discarded value) are not objects, so both count
// as false.
bool ok(const Json& reply)
{
    return reply.is_object() && reply.value("ok", false);
}

} // namespace

FakeExchangeProcess::FakeExchangeProcess(QString program, QString record_file)
    : _program(std::move(program))
    , _record_file(std::move(record_file))
{
    _process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // It ends with the test, also when the test is killed.
    _process.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
}

FakeExchangeProcess::~FakeExchangeProcess()
{
    if (_process.state() == QProcess::NotRunning)
        return;
    // SIGTERM: it stops its server and releases whatever it still holds.
    _process.terminate();
    // The second wait lets a killed child be reaped before QProcess is destroyed.
    if (!_process.waitForFinished(10000))
        _process.kill();
    _process.waitForFinished(5000);
}

bool FakeExchangeProcess::start(QString& error, int timeout_ms)
{
    // Port 0 has the system pick a free port, so the real one must be read back from stdout.
    _process.start(
        _program, { QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--record"), _record_file });
    if (!_process.waitForStarted(timeout_ms)) {
        error = QStringLiteral("fake-okx did not start: ") + _process.errorString();
        return false;
    }
    // Also ends when the child exits, so an early crash does not use up the timeout.
    static_cast<void>(QTest::qWaitFor(
        [this] { return _process.canReadLine() || _process.state() == QProcess::NotRunning; }, timeout_ms));
    if (!_process.canReadLine()) {
        error = QStringLiteral("fake-okx named no base URL");
        return false;
    }
    _base_url = QString::fromUtf8(_process.readLine()).trimmed();
    // port() is -1 when the line names none: "ready" gives -1 and is rejected below.
    _port = QUrl(_base_url).port();
    if (_port <= 0) {
        error = QStringLiteral("fake-okx printed no base URL but \"%1\"").arg(_base_url);
        return false;
    }
    return true;
}

Json FakeExchangeProcess::post(const std::string& command, const Json& body)
{
    httplib::Client client("127.0.0.1", _port);
    client.set_read_timeout(30, 0);
    const auto reply = client.Post(("/__fake/" + command).c_str(), body.dump(), "application/json");
    if (!reply)
        return Json();
    // With exceptions off, bad JSON comes back as a discarded value; the HTTP status is not
    // checked.
    return Json::parse(reply->body, nullptr, false);
}

bool FakeExchangeProcess::fill(const std::string& ord_id)
{
    return ok(post("fill", { { "ordId", ord_id } }));
}

bool FakeExchangeProcess::stall(const std::string& method, const std::string& path, int count)
{
    return ok(post("stall", { { "method", method }, { "path", path }, { "count", count } }));
}

bool FakeExchangeProcess::release()
{
    return ok(post("release", Json::object()));
}

Json FakeExchangeProcess::state()
{
    httplib::Client client("127.0.0.1", _port);
    client.set_read_timeout(30, 0);
    const auto reply = client.Get("/__fake/state");
    if (!reply)
        return Json();
    return Json::parse(reply->body, nullptr, false);
}

} // namespace corvane::test

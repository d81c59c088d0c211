/*
 * Gives REST client tests a running fake exchange, client options with controlled waits, and
 * results as plain values. The options look up each request in a shared list of armed short waits
 * and record pauses instead of sleeping. finish() drives a call to its end and reports its reply
 * or its error as an Outcome, while LogLines turns captured records into standard strings.
 */
#include "rest_fixture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

#include "api/okx_rest.h"
#include "api/okx_spot_rest.h"
#include "utils/logger.h"

namespace corvane::test {

std::vector<LogLines::Line> LogLines::lines() const
{
    std::vector<Line> out;
    for (const CapturedRecord& record : _capture.records())
        out.push_back({ record.level, record.message.toStdString() });
    return out;
}

std::vector<std::string> LogLines::tagged() const
{
    std::vector<std::string> out;
    for (const Line& line : lines()) {
        const auto level = spdlog::level::to_string_view(line.level);
        out.push_back(std::string(level.data(), level.size()) + "|" + line.text);
    }
    return out;
}

std::vector<std::string> LogLines::at(spdlog::level::level_enum level) const
{
    std::vector<std::string> out;
    for (const Line& line : lines())
        if (line.level == level)
            out.push_back(line.text);
    return out;
}

int LogLines::count_starting(const std::string& prefix) const
{
    int count = 0;
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    for (const Line& line : lines())
        if (line.text.rfind(prefix, 0) == 0)
            ++count;
    return count;
}

bool LogLines::contains(spdlog::level::level_enum level, const std::string& text) const
{
    const auto all = lines();
    return std::any_of(all.begin(), all.end(), [&](const Line& l) { return l.level == level && l.text == text; });
}

// Binds to port 0 to obtain a free number, then closes the socket without listening. Connections
// to that port are refused as long as no other socket takes it over.
int closed_loopback_port()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

// Turns an exception from the call into a value, so that finish() can wait on a task that does not
// throw.
QCoro::Task<Outcome> outcome_of(QCoro::Task<api::Json> call)
{
    Outcome outcome;
    try {
        outcome.reply = co_await std::move(call);
    } catch (const api::OKXAPIException& e) {
        // The fields follow the order in Outcome: reply, error, code, msg, what, kind,
        // may_have_reached_peer. Only the time-out and transport cases fill the last two from the
        // exception.
        outcome = { {}, "api", e.code(), e.msg(), e.what(), {}, false };
    } catch (const api::OKXSpotAPIException& e) {
        outcome = { {}, "spot_api", e.code(), e.msg(), e.what(), {}, false };
    } catch (const platform::HttpTimeoutError& e) {
        outcome = { {}, "timeout", {}, {}, e.what(), e.kind(), e.may_have_reached_peer() };
    } catch (const platform::HttpTransportError& e) {
        outcome = { {}, "transport", {}, {}, e.what(), e.kind(), e.may_have_reached_peer() };
    } catch (const platform::HttpSessionClosed& e) {
        outcome = { {}, "closed", {}, {}, e.what(), {}, false };
    } catch (const api::ReplyFormatError& e) {
        outcome = { {}, "form", {}, {}, e.what(), {}, false };
    } catch (const api::Json::parse_error& e) {
        outcome = { {}, "parse", {}, {}, e.what(), {}, false };
    } catch (const std::invalid_argument& e) {
        // Handlers are tried from top to bottom, so this one must stay above std::exception, its
        // base class, or its errors would be reported as "other".
        outcome = { {}, "argument", {}, {}, e.what(), {}, false };
    } catch (const std::exception& e) {
        outcome = { {}, "other", {}, {}, e.what(), {}, false };
    } catch (...) {
        outcome = { {}, "other", {}, {}, "an exception of unknown type", {}, false };
    }
    co_return outcome;
}

Outcome finish(QCoro::Task<api::Json> call)
{
    return QCoro::waitFor(outcome_of(std::move(call)));
}

namespace {

// Finishes at once, so a client that awaits its pause goes straight on to its next step.
QCoro::Task<> no_pause()
{
    co_return;
}

} // namespace

std::shared_ptr<OKXConfig> config_for(const FakeOkx& fake)
{
    auto config = std::make_shared<OKXConfig>();
    config->api_key = fake.credentials().api_key;
    config->secret_key = fake.credentials().secret_key;
    config->passphrase = fake.credentials().passphrase;
    config->simulated = true;
    config->rest_url = fake.base_url();
    return config;
}

RestFixture::RestFixture()
{
    // The fake is started before its base URL is copied into the settings.
    fake.start();
    config = config_for(fake);
}

bool RestFixture::ShortWaits::take(const std::string& method, const std::string& path)
{
    std::lock_guard lock(mutex);
    // Entries are used up one at a time. After time_out_next("GET", path, 2) the list holds two
    // equal pairs, so the next two matching requests get the short wait and a third does not.
    const auto found = std::find(next.begin(), next.end(), std::make_pair(method, path));
    if (found == next.end())
        return false;
    next.erase(found);
    return true;
}

void RestFixture::time_out_next(const std::string& method, const std::string& path, int count)
{
    std::lock_guard lock(_short_waits->mutex);
    for (int i = 0; i < count; ++i)
        _short_waits->next.emplace_back(method, path);
}

void RestFixture::stall_next(const std::string& method, const std::string& path, int count)
{
    // The hold and the short wait are armed with the same count, so they run out together.
    fake.stall_next_until_released(method, path, count);
    time_out_next(method, path, count);
}

api::RestClientOptions RestFixture::options()
{
    using namespace std::chrono_literals;
    api::RestClientOptions options;
    // The callback shares ownership of the list, so it stays valid in a client that outlives the
    // fixture. The pause callback below holds a plain this, so the fixture must still exist
    // whenever a client pauses.
    options.http.io_timeout_of = [waits = _short_waits](const platform::HttpRequest& request) {
        // "http://127.0.0.1:<port>/api/v5/...?query": the path lies between the authority and the query.
        const auto authority = request.url.find("://");
        const auto start = request.url.find('/', authority == std::string::npos ? 0 : authority + 3);
        if (start == std::string::npos)
            return 0ms;
        // The query in that example starts at 30, which gives 9 characters, "/api/v5/x". Without a
        // query the huge count is cut at the end of the string.
        const std::string path = request.url.substr(start, request.url.find('?', start) - start);
        // Zero leaves the client's usual wait in place.
        return waits->take(request.method, path) ? short_wait : 0ms;
    };
    options.pause = [this](std::chrono::milliseconds duration) {
        pauses.push_back(duration);
        return no_pause();
    };
    return options;
}

} // namespace corvane::test

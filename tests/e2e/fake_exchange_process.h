#pragma once
// The standalone fake exchange (fake-okx) as a process of its own on a free port, writing its record file, and
// its control endpoints.

#include <memory>

#include <QProcess>
#include <QString>
#include <nlohmann/json.hpp>

namespace corvane::test {

class FakeExchangeProcess {
public:
    FakeExchangeProcess(QString program, QString record_file);
    ~FakeExchangeProcess();
    FakeExchangeProcess(const FakeExchangeProcess&) = delete;
    FakeExchangeProcess& operator=(const FakeExchangeProcess&) = delete;

    // Starts it and waits until it names its base URL; false with `error` set when it does not.
    bool start(QString& error, int timeout_ms = 30000);
    QString base_url() const { return _base_url; }

    // The control endpoints: fill a live order (all of it), hold the next `count` requests of a method and path
    // unanswered until released, answer every held request, and what the exchange holds now.
    bool fill(const std::string& ord_id);
    bool stall(const std::string& method, const std::string& path, int count = 1);
    bool release();
    nlohmann::ordered_json state();

private:
    nlohmann::ordered_json post(const std::string& command, const nlohmann::ordered_json& body);

    QString _program;
    QString _record_file;
    QProcess _process;
    QString _base_url;
    int _port = 0;
};

} // namespace corvane::test

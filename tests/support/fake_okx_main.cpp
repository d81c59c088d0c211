// fake-okx: runs the fake exchange on a port, for trying the real window against it and for end-to-end runs.
// Starts with the account of tests/data/exchange_run.json (swap and spot instruments with their tickers, USDT,
// BTC and ETH balances, a long BTC-USDT-SWAP position, cross and isolated leverage); market orders fill at once.
// Prints its base URL and serves until killed (SIGINT or SIGTERM stops it cleanly).

#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include <pthread.h>

#include "support/fake_okx.h"

namespace {

const char* const kUsage = R"(usage: fake-okx [--port N] [--record FILE] [--api-key K] [--secret-key S] [--passphrase P]

  --port N        port on 127.0.0.1 (default 8765; 0: a free one); the base URL is printed on stdout
  --record FILE   one JSON line per exchange request, written and flushed before its reply:
                  {"time_ms":1766040000123,"time_us":1766040000123456,"time":"2025-12-18T06:40:00.123Z",
                   "method":"POST","path":"/api/v5/trade/order","query":"","body":"{...}",
                   "signed":true,"signature_valid":true}
                  (query and body raw, as received)

control, unsigned and never recorded (replies are JSON with "ok"):
  POST /__fake/fill     {"ordId":"...","accFillSz":"..."}  fill a live order (all of it without accFillSz);
                        positions and balances change as for a real fill
  POST /__fake/stall    {"method":"POST","path":"/api/v5/trade/order","count":1}  hold the next matching
                        requests after reading (and recording) them, unanswered, until released
  POST /__fake/release  answer every held request
  GET  /__fake/state    orders, algoOrders, positions, balances, stalled, requests
)";

int run(int argc, char** argv)
{
    int port = 8765;
    std::string record_file;
    corvane::test::FakeCredentials credentials;
    for (int i = 1; i < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--help" || option == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (i + 1 >= argc) {
            std::fprintf(stderr, "%s needs a value\n%s", option.c_str(), kUsage);
            return 2;
        }
        const std::string value = argv[i + 1];
        if (option == "--port")
            port = std::stoi(value);
        else if (option == "--api-key")
            credentials.api_key = value;
        else if (option == "--secret-key")
            credentials.secret_key = value;
        else if (option == "--passphrase")
            credentials.passphrase = value;
        else if (option == "--record")
            record_file = value;
        else {
            std::fprintf(stderr, "unknown option %s\n%s", option.c_str(), kUsage);
            return 2;
        }
    }

    // Block the stop signals in every thread, then wait for one here.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    corvane::test::FakeOkx fake(credentials);
    fake.load_state("exchange_run.json");
    if (!record_file.empty())
        fake.record_to(record_file);
    fake.start(port);
    std::printf("%s\n", fake.base_url().c_str());
    std::fflush(stdout);

    int received = 0;
    sigwait(&signals, &received);
    fake.stop();
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // A port that is taken or not a number ends the program with a message rather than an abort.
    try {
        return run(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "fake-okx: %s\n", e.what());
        return 1;
    }
}

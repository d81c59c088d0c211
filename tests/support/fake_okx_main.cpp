// fake-okx: runs the fake exchange on a port for trying the real window against it.
//   fake-okx [--port N] [--api-key K] [--secret-key S] [--passphrase P]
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

int run(int argc, char** argv)
{
    int port = 8765;
    corvane::test::FakeCredentials credentials;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        const std::string value = argv[i + 1];
        if (option == "--port")
            port = std::stoi(value);
        else if (option == "--api-key")
            credentials.api_key = value;
        else if (option == "--secret-key")
            credentials.secret_key = value;
        else if (option == "--passphrase")
            credentials.passphrase = value;
        else {
            std::fprintf(stderr, "unknown option %s\n", option.c_str());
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

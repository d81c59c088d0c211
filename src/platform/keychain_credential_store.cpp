#include "platform/keychain_credential_store.h"

#include <QObject>
#include <QThread>
#include <qt6keychain/keychain.h>

#include <condition_variable>
#include <memory>
#include <mutex>

namespace corvane {

namespace {

const QString service_name = QStringLiteral("Corvane");

// QtKeychain queues every job of the process on one executor object that lives on the thread of the first job;
// jobs started on another thread reach it through queued signals and crash it.  So every store shares one
// job thread, started on first use and left running to the end of the process (a job may never finish).
QObject* job_context()
{
    static QObject* context = [] {
        auto* thread = new QThread;
        thread->setObjectName(QStringLiteral("credential-store"));
        auto* object = new QObject;
        object->moveToThread(thread);
        thread->start();
        return object;
    }();
    return context;
}

// Shared by the waiting caller and the job's finished handler, which may run after the caller gave up.
struct JobState {
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    QKeychain::Error error = QKeychain::NoError;
    QString error_text;
    QString secret;

    void finish(QKeychain::Error job_error, QString job_error_text, QString job_secret)
    {
        const std::lock_guard lock(mutex);
        error = job_error;
        error_text = std::move(job_error_text);
        secret = std::move(job_secret);
        done = true;
        finished.notify_all();
    }
};

} // namespace

struct KeychainCredentialStore::Outcome {
    QKeychain::Error error;
    QString error_text;
    QString secret;
};

KeychainCredentialStore::KeychainCredentialStore(std::chrono::milliseconds timeout)
    : _timeout(timeout)
{
    // The job thread is started by the thread that makes the store (the GUI thread in the program), not by the
    // first thread that happens to use it: a passing worker thread would leave the job thread's own object
    // belonging to a thread that has ended.
    job_context();
}

KeychainCredentialStore::Outcome KeychainCredentialStore::run(
    Operation operation, const QString& name, const QString& secret)
{
    auto state = std::make_shared<JobState>();
    const bool queued = QMetaObject::invokeMethod(
        job_context(),
        [state, operation, name, secret] {
            // Runs in the job thread's event loop, which an exception must not reach: a job that cannot be
            // started is a failure for the waiting caller.
            try {
                QKeychain::Job* job = nullptr;
                switch (operation) {
                case Operation::Read:
                    job = new QKeychain::ReadPasswordJob(service_name);
                    break;
                case Operation::Write: {
                    auto* write_job = new QKeychain::WritePasswordJob(service_name);
                    write_job->setTextData(secret);
                    job = write_job;
                    break;
                }
                case Operation::Remove:
                    job = new QKeychain::DeletePasswordJob(service_name);
                    break;
                }
                job->setAutoDelete(true);
                job->setInsecureFallback(false);
                job->setKey(name);
                QObject::connect(job, &QKeychain::Job::finished, job, [state](QKeychain::Job* finished_job) {
                    const auto* read_job = qobject_cast<QKeychain::ReadPasswordJob*>(finished_job);
                    state->finish(finished_job->error(), finished_job->errorString(),
                        read_job != nullptr ? read_job->textData() : QString());
                });
                job->start();
            } catch (...) {
                state->finish(QKeychain::OtherError, QStringLiteral("the job could not be started"), {});
            }
        },
        Qt::QueuedConnection);
    if (!queued)
        throw CredentialStoreError(CredentialStoreError::Kind::Failed, "credential store thread is not running");

    std::unique_lock lock(state->mutex);
    if (!state->finished.wait_for(lock, _timeout, [&] { return state->done; })) {
        const char* verb = operation == Operation::Read ? "read" : operation == Operation::Write ? "write" : "delete";
        throw CredentialStoreError(CredentialStoreError::Kind::Timeout,
            std::string("credential store did not answer the ") + verb + " of \"" + name.toStdString() + "\" within "
                + std::to_string(_timeout.count()) + " ms");
    }
    return Outcome { state->error, state->error_text, std::move(state->secret) };
}

namespace {

[[noreturn]] void throw_job_error(
    QKeychain::Error error, const QString& error_text, const char* operation, const QString& name)
{
    using Kind = CredentialStoreError::Kind;
    Kind kind = Kind::Failed;
    switch (error) {
    case QKeychain::AccessDenied:
    case QKeychain::AccessDeniedByUser:
        kind = Kind::AccessDenied;
        break;
    case QKeychain::NoBackendAvailable:
    case QKeychain::NotImplemented:
        kind = Kind::Unavailable;
        break;
    default:
        break;
    }
    throw CredentialStoreError(kind,
        std::string("credential store ") + operation + " of \"" + name.toStdString()
            + "\" failed: " + error_text.toStdString());
}

} // namespace

std::optional<QString> KeychainCredentialStore::read(const QString& name)
{
    Outcome outcome = run(Operation::Read, name, {});
    if (outcome.error == QKeychain::EntryNotFound)
        return std::nullopt;
    if (outcome.error != QKeychain::NoError)
        throw_job_error(outcome.error, outcome.error_text, "read", name);
    return std::move(outcome.secret);
}

void KeychainCredentialStore::write(const QString& name, const QString& secret)
{
    const Outcome outcome = run(Operation::Write, name, secret);
    if (outcome.error != QKeychain::NoError)
        throw_job_error(outcome.error, outcome.error_text, "write", name);
}

void KeychainCredentialStore::remove(const QString& name)
{
    const Outcome outcome = run(Operation::Remove, name, {});
    if (outcome.error != QKeychain::NoError && outcome.error != QKeychain::EntryNotFound)
        throw_job_error(outcome.error, outcome.error_text, "delete", name);
}

} // namespace corvane

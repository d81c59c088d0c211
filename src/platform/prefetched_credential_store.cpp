#include "platform/prefetched_credential_store.h"

#include <system_error>

namespace corvane {

PrefetchedCredentialStore::PrefetchedCredentialStore(CredentialStore& store, const QString& name)
    : _store(store)
    , _name(name)
{
    try {
        _pending = std::async(std::launch::async, [&store, name] { return store.read(name); });
    } catch (const std::system_error&) {
        // No thread to read on: the first read asks the store itself.
    }
}

PrefetchedCredentialStore::~PrefetchedCredentialStore()
{
    settle();
}

void PrefetchedCredentialStore::settle() noexcept
{
    if (!_pending.valid())
        return;
    // The outcome of a read nobody asks for any more, failure included, is dropped unread: the operation that
    // comes next reports its own.
    _pending.wait();
    _pending = {};
}

std::optional<QString> PrefetchedCredentialStore::read(const QString& name)
{
    if (_pending.valid() && name == _name)
        return _pending.get();
    settle();
    return _store.read(name);
}

void PrefetchedCredentialStore::write(const QString& name, const QString& secret)
{
    settle();
    _store.write(name, secret);
}

void PrefetchedCredentialStore::remove(const QString& name)
{
    settle();
    _store.remove(name);
}

} // namespace corvane

#include "platform/memory_credential_store.h"

namespace corvane {

namespace {

[[noreturn]] void fail(CredentialStoreError::Kind kind, const char* operation, const QString& name)
{
    throw CredentialStoreError(
        kind, std::string("memory credential store refused the ") + operation + " of \"" + name.toStdString() + "\"");
}

} // namespace

std::optional<QString> MemoryCredentialStore::read(const QString& name)
{
    const std::lock_guard lock(_mutex);
    if (_failure)
        fail(*_failure, "read", name);
    const auto found = _entries.constFind(name);
    if (found == _entries.constEnd())
        return std::nullopt;
    return *found;
}

void MemoryCredentialStore::write(const QString& name, const QString& secret)
{
    const std::lock_guard lock(_mutex);
    if (_failure)
        fail(*_failure, "write", name);
    if (_writes_before_failure == 0) {
        _writes_before_failure = -1;
        fail(_write_failure, "write", name);
    }
    if (_writes_before_failure > 0)
        --_writes_before_failure;
    _entries.insert(name, secret);
}

void MemoryCredentialStore::remove(const QString& name)
{
    const std::lock_guard lock(_mutex);
    if (_failure)
        fail(*_failure, "delete", name);
    _entries.remove(name);
}

void MemoryCredentialStore::fail_with(std::optional<Kind> kind)
{
    const std::lock_guard lock(_mutex);
    _failure = kind;
}

void MemoryCredentialStore::fail_one_write(int writes_before, Kind kind)
{
    const std::lock_guard lock(_mutex);
    _writes_before_failure = writes_before;
    _write_failure = kind;
}

QMap<QString, QString> MemoryCredentialStore::entries() const
{
    const std::lock_guard lock(_mutex);
    return _entries;
}

} // namespace corvane

/*
 * Hands every caller the same keychain-backed store, built on first call.
 */
#include "platform/credential_store.h"

#include "platform/keychain_credential_store.h"

namespace corvane {

CredentialStore& default_credential_store()
{
    static KeychainCredentialStore store;
    return store;
}

} // namespace corvane

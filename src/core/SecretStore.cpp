#include "core/SecretStore.h"

#include <atomic>

namespace {
std::atomic<ISecretStore*> s_store{nullptr};
} // namespace

void SetSecretStore(ISecretStore* store) {
    s_store = store;
}

ISecretStore* SecretStore() {
    return s_store.load();
}

ISecretStore* AvailableSecretStore() {
    ISecretStore* store = s_store.load();
    return store && store->IsAvailable() ? store : nullptr;
}

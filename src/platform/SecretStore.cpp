/*
 * Keeps secrets under a service and account, either in the desktop keyring through libsecret or in
 * memory behind the same interface. Callers reach the shared store through standard(), which makes
 * the keyring one on first use unless setStandard() has put another in place. Keyring operations
 * build an attribute table, make a blocking libsecret call and turn its GError into a
 * SecretStoreError; the lock query answers false instead of throwing.
 */
#include "platform/SecretStore.h"

#include "platform/CHandle.h"
#include "platform/Localized.h"
#include "platform/Log.h"

#include <libsecret/secret.h>

#include <algorithm>
#include <mutex>

namespace ovra {

const char* const noKeyringMessage =
    "Ovra couldn't reach your keyring (the Secret Service). Start a keyring such as GNOME Keyring, "
    "unlock it and try again.";

namespace {

// Guards the shared pointer only, not the calls made on the store it points to.
std::mutex standardMutex;
std::shared_ptr<SecretStore> standardStore;

// Without the flag that skips name matching, libsecret matches the schema name as well as the
// attributes, so changing the name would hide items already stored. The null name ends the
// attribute list.
const SecretSchema* schema()
{
    static const SecretSchema value = {
        "com.quillmore.ovra.Secret",
        SECRET_SCHEMA_NONE,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    return &value;
}

// Turns a GError into SecretStoreError (the error text is logged, never a secret).
[[noreturn]] void fail(GError* error, const char* what)
{
    // Owns the error so that it is freed when the throw leaves. It may be null, when a call failed
    // without setting one; the log then says "unknown error".
    CHandle<GError, g_error_free> owned(error);
    Log("secrets").warning("{} failed: {}", what, error && error->message ? error->message : "unknown error");
    throw SecretStoreError(localized(noKeyringMessage));
}

using Attributes = CHandle<GHashTable, g_hash_table_unref>;

// A null account leaves that attribute out, so a search matches the service's items whatever their
// account. The table frees keys and values with g_free, which is why even the literal keys are
// duplicated.
Attributes attributes(const std::string& service, const std::string* account)
{
    Attributes table(g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free));
    g_hash_table_insert(table.get(), g_strdup("service"), g_strdup(service.c_str()));
    if (account)
        g_hash_table_insert(table.get(), g_strdup("account"), g_strdup(account->c_str()));
    return table;
}

void freeItems(GList* items) { g_list_free_full(items, g_object_unref); }

class SecretServiceStore final : public SecretStore {
public:
    std::optional<std::string> read(const std::string& service, const std::string& account) override
    {
        GError* error = nullptr;
        // The temporary attribute table lives to the end of this full expression, so it outlasts
        // the blocking call. A null result without an error means no item matched, which is not a
        // failure.
        CHandle<gchar, secret_password_free> secret(
            secret_password_lookupv_sync(schema(), attributes(service, &account).get(), nullptr, &error));
        if (error)
            fail(error, "Reading a keyring item");
        if (!secret)
            return std::nullopt;
        return std::string(secret.get());
    }

    void write(const std::string& service, const std::string& account, const std::string& label,
               const std::string& secret) override
    {
        GError* error = nullptr;
        // libsecret updates an item with the same attributes, so writing a pair again replaces its
        // secret.
        gboolean ok = secret_password_storev_sync(schema(), attributes(service, &account).get(), SECRET_COLLECTION_DEFAULT,
                                                  label.c_str(), secret.c_str(), nullptr, &error);
        if (error || !ok)
            fail(error, "Writing a keyring item");
    }

    void remove(const std::string& service, const std::string& account) override
    {
        GError* error = nullptr;
        // The returned flag is ignored: false without an error only means nothing matched, so
        // removing an absent item succeeds.
        secret_password_clearv_sync(schema(), attributes(service, &account).get(), nullptr, &error);
        if (error)
            fail(error, "Removing a keyring item");
    }

    std::vector<std::string> accounts(const std::string& service) override
    {
        GError* error = nullptr;
        // Asks for all matches instead of just one, but neither unlocks items nor loads their
        // secrets; attributes are enough here.
        CHandle<GList, freeItems> items(
            secret_password_searchv_sync(schema(), attributes(service, nullptr).get(), SECRET_SEARCH_ALL, nullptr, &error));
        if (error)
            fail(error, "Listing keyring items");
        std::vector<std::string> out;
        for (GList* l = items.get(); l; l = l->next) {
            // The call returns a reference of our own, released on each turn. Items without an
            // account are skipped.
            Attributes found(secret_retrievable_get_attributes(SECRET_RETRIEVABLE(l->data)));
            if (auto* name = static_cast<const char*>(g_hash_table_lookup(found.get(), "account")))
                out.emplace_back(name);
        }
        // unique() drops only neighbouring duplicates, so the sort must come first: b, a, b
        // becomes a, b, b and then a, b.
        std::sort(out.begin(), out.end());
        out.erase(std::unique(out.begin(), out.end()), out.end());
        return out;
    }

    bool isLocked() override
    {
        GError* error = nullptr;
        // A service that can't be reached counts as not locked, so false here doesn't promise that
        // a read will work.
        CHandle<SecretService, g_object_unref> service(secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error));
        if (error || !service) {
            g_clear_error(&error);
            return false;
        }
        CHandle<SecretCollection, g_object_unref> collection(secret_collection_for_alias_sync(
            service.get(), SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error));
        if (error) {
            g_clear_error(&error);
            return false;
        }
        // No default keyring yet: the first item would make one, asking for its password.
        return !collection || secret_collection_get_locked(collection.get());
    }
};

} // namespace

// The reference doesn't share ownership: it holds only while the store is still the standard one
// or someone else owns it.
SecretStore& SecretStore::standard()
{
    std::lock_guard lock(standardMutex);
    if (!standardStore)
        standardStore = makeSecretServiceStore();
    return *standardStore;
}

// Passing null makes the next standard() call create a keyring store afresh.
void SecretStore::setStandard(std::shared_ptr<SecretStore> store)
{
    std::lock_guard lock(standardMutex);
    standardStore = std::move(store);
}

std::shared_ptr<SecretStore> makeSecretServiceStore() { return std::make_shared<SecretServiceStore>(); }

// Called first by each operation, so an unavailable store fails with the same error as an
// unreachable keyring, before touching any item.
void MemorySecretStore::check() const
{
    if (!available_)
        throw SecretStoreError(localized(noKeyringMessage));
}

std::optional<std::string> MemorySecretStore::read(const std::string& service, const std::string& account)
{
    check();
    for (auto& [key, secret] : items_)
        if (key.first == service && key.second == account)
            return secret;
    return std::nullopt;
}

void MemorySecretStore::write(const std::string& service, const std::string& account, const std::string&,
                              const std::string& secret)
{
    check();
    // A write to the one account set to fail throws before anything changes, so an earlier secret
    // stays. An empty name turns this off.
    if (!failing_.empty() && account == failing_)
        throw SecretStoreError(localized(noKeyringMessage));
    // Replacing in place keeps one entry per pair, which lets read() stop at its first match.
    for (auto& [key, value] : items_)
        if (key.first == service && key.second == account) {
            value = secret;
            return;
        }
    items_.push_back({{service, account}, secret});
}

void MemorySecretStore::remove(const std::string& service, const std::string& account)
{
    check();
    std::erase_if(items_, [&](auto& item) { return item.first.first == service && item.first.second == account; });
}

// Accounts come in the order they were first written, unsorted, unlike the keyring store's list.
std::vector<std::string> MemorySecretStore::accounts(const std::string& service)
{
    check();
    std::vector<std::string> out;
    for (auto& [key, secret] : items_)
        if (key.first == service)
            out.push_back(key.second);
    return out;
}

} // namespace ovra

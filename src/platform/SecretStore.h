#pragma once
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace ovra {

// The store could not be reached or refused the operation. what() is a sentence for the user.
class SecretStoreError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Small secrets kept by the desktop's keyring (the Secret Service), addressed by a service name and an
// account name. Nothing is ever written in plain text: without a keyring every operation that needs
// one throws SecretStoreError.
class SecretStore {
public:
    virtual ~SecretStore() = default;
    // The secret, or nothing when there is no such item.
    virtual std::optional<std::string> read(const std::string& service, const std::string& account) = 0;
    // Adds the item or replaces its secret as a whole.
    virtual void write(const std::string& service, const std::string& account, const std::string& label,
                       const std::string& secret) = 0;
    // Removes the item; a missing item is no error.
    virtual void remove(const std::string& service, const std::string& account) = 0;
    // The account names of every item of the service.
    virtual std::vector<std::string> accounts(const std::string& service) = 0;
    // Whether adding an item would first have to ask the user to unlock (or create) the keyring;
    // asked without prompting. An unreachable keyring isn't locked: its writes fail at once.
    virtual bool isLocked() { return false; }

    // The process's store: the Secret Service unless a test or tool run replaced it.
    static SecretStore& standard();
    static void setStandard(std::shared_ptr<SecretStore> store);
};

// The sentence shown when no keyring answers.
extern const char* const noKeyringMessage;

// The Secret Service through libsecret, on the session bus.
std::shared_ptr<SecretStore> makeSecretServiceStore();

// A store in memory, for tests; setAvailable(false) makes it behave like a missing keyring, and
// failWritesOf(account) makes writes of that one item fail.
class MemorySecretStore final : public SecretStore {
public:
    std::optional<std::string> read(const std::string& service, const std::string& account) override;
    void write(const std::string& service, const std::string& account, const std::string& label,
               const std::string& secret) override;
    void remove(const std::string& service, const std::string& account) override;
    std::vector<std::string> accounts(const std::string& service) override;

    bool isLocked() override { return locked_; }

    void setAvailable(bool available) { available_ = available; }
    void setLocked(bool locked) { locked_ = locked; }
    void failWritesOf(std::string account) { failing_ = std::move(account); }
    size_t size() const { return items_.size(); }

private:
    void check() const;
    std::vector<std::pair<std::pair<std::string, std::string>, std::string>> items_;
    bool available_ = true;
    bool locked_ = false;
    std::string failing_;
};

} // namespace ovra

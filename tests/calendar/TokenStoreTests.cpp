/*
 * Checks how named secrets are stored, read and removed through a keyring, and how older plain
 * files in a folder are moved into it. The keyring is an in-memory one that can be told to fail,
 * and each test has a folder of its own. The tests look at both sides, the keyring and the folder,
 * because a secret must not be lost between them.
 */
#include "calendar/auth/TokenStore.h"
#include "platform/Files.h"
#include "platform/Folders.h"
#include "platform/SecretStore.h"

#include <gtest/gtest.h>

using namespace ovra;

namespace {

class TokenStoreTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Counts across the tests of one process, giving token-test-1, token-test-2 and so on, so
        // no legacy file carries over.
        static int counter = 0;
        folder = folders::applicationSupport() + "/token-test-" + std::to_string(++counter);
        files::makeFolders(folder, 0700);
    }
    void writeLegacy(const std::string& name, const std::string& text)
    {
        files::writeAtomically(folder + "/" + name, text, 0600);
    }

    MemorySecretStore secrets;
    std::string folder;
};

} // namespace

TEST_F(TokenStoreTest, GetSetAndDelete)
{
    TokenStore store(secrets, folder);
    EXPECT_FALSE(store.get("never"));
    // Storing an empty text succeeds, but reading it back gives nothing, the same as a name never
    // set.
    EXPECT_TRUE(store.set("", "empty"));
    EXPECT_FALSE(store.get("empty"));
    std::string text = "{\"refresh\":\"1//0gé–ü🙂\",\"name\":\"Zoë\"}";
    EXPECT_TRUE(store.set(text, "spotify.json"));
    EXPECT_EQ(store.get("spotify.json"), text);
    EXPECT_TRUE(store.remove("missing"));
    EXPECT_TRUE(store.remove("spotify.json"));
    EXPECT_FALSE(store.get("spotify.json"));
    // Written past the store, straight into the keyring. The bytes FF FE aren't valid UTF-8, so
    // get() treats the item as absent.
    secrets.write(TokenStore::service, "binary", "", std::string("\xff\xfe", 2));
    EXPECT_FALSE(store.get("binary"));
}

TEST_F(TokenStoreTest, LegacyFilesMoveIntoTheKeyringOnce)
{
    writeLegacy("accounts.json", "[{\"email\":\"ana@example.com\"}]");
    TokenStore store(secrets, folder);
    EXPECT_EQ(store.get("accounts.json"), "[{\"email\":\"ana@example.com\"}]");
    EXPECT_FALSE(files::exists(folder + "/accounts.json"));
    EXPECT_EQ(secrets.read(TokenStore::service, "accounts.json"), "[{\"email\":\"ana@example.com\"}]");
    // The file is gone by now, so this second read can only be answered by the keyring.
    EXPECT_EQ(store.get("accounts.json"), "[{\"email\":\"ana@example.com\"}]");

    writeLegacy("empty", "");
    // A lone E9 byte is Latin-1, not UTF-8. Like the empty file it is neither returned nor moved,
    // and it stays in the folder.
    writeLegacy("latin1", "caf\xe9");
    EXPECT_FALSE(store.get("empty"));
    EXPECT_FALSE(store.get("latin1"));
    EXPECT_TRUE(files::exists(folder + "/empty"));
    EXPECT_TRUE(files::exists(folder + "/latin1"));

    // A successful set() also removes the legacy file, so the stale text can't come back later.
    writeLegacy("spotify.json", "stale");
    EXPECT_TRUE(store.set("fresh", "spotify.json"));
    EXPECT_FALSE(files::exists(folder + "/spotify.json"));
    EXPECT_EQ(store.get("spotify.json"), "fresh");
}

TEST_F(TokenStoreTest, AFailedWriteKeepsTheOldValueAndTheLegacyFile)
{
    TokenStore store(secrets, folder);
    ASSERT_TRUE(store.set("old", "accounts.json"));
    secrets.failWritesOf("accounts.json");
    EXPECT_FALSE(store.set("new", "accounts.json"));
    EXPECT_EQ(store.get("accounts.json"), "old");

    secrets.failWritesOf("");
    secrets.setAvailable(false);
    writeLegacy("refresh_token", "legacy");
    // The legacy file may go only once the keyring holds the new value; here the write fails, so
    // it is the only copy left.
    EXPECT_FALSE(store.set("replacement", "refresh_token"));
    EXPECT_TRUE(files::exists(folder + "/refresh_token"));
    // Without a keyring the legacy file is still read, and stays where it is.
    EXPECT_EQ(store.get("refresh_token"), "legacy");
    EXPECT_TRUE(files::exists(folder + "/refresh_token"));
}

TEST_F(TokenStoreTest, NamesNeverLeaveTheFolder)
{
    // This file really exists where "../outside" would lead from the folder, so a name simply
    // joined to the path would find it.
    files::writeAtomically(files::parent(folder) + "/outside", "secret");
    TokenStore store(secrets, folder);
    EXPECT_FALSE(store.get("../outside"));
    // Reports success, as for a missing name, while the file stays untouched.
    EXPECT_TRUE(store.remove("../outside"));
    EXPECT_TRUE(files::exists(files::parent(folder) + "/outside"));
}

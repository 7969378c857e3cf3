// secret_store and secret_read over an in-memory keyring: the allow-list, delete on a
// blank value, and how the keyring's failures read. The real Secret Service is exercised
// by the shell's end-to-end tests.
#include "keyring/keyring_service.h"

#include <map>

#include <gtest/gtest.h>

#include "test_support.h"

namespace {

using velmora::CommandContext;
using velmora::CommandTable;
using velmora::Json;
using velmora::KeyringService;
using velmora::Outcome;
using velmora::platform::SecretBackend;
using velmora::platform::SecretResult;

// Each operation records its call before it looks at failWith, so failed attempts are recorded
// too, and a failure leaves items unchanged.
struct MapBackend : SecretBackend {
  std::map<std::string, std::pair<std::string, std::string>> items;  // account -> label, secret
  std::vector<std::string> calls;
  // While set, every operation answers with this result.
  std::optional<SecretResult> failWith;

  SecretResult store(const std::string& account, const std::string& label,
                     const std::string& secret) override {
    calls.push_back("store " + account);
    if (failWith) return *failWith;
    items[account] = {label, secret};
    return SecretResult::ok();
  }
  SecretResult lookup(const std::string& account) override {
    calls.push_back("lookup " + account);
    if (failWith) return *failWith;
    auto it = items.find(account);
    // An account with no entry is a success without a value, which keeps "nothing stored" apart
    // from a keyring failure.
    return SecretResult::ok(it == items.end() ? std::nullopt : std::optional(it->second.second));
  }
  SecretResult clear(const std::string& account) override {
    calls.push_back("clear " + account);
    if (failWith) return *failWith;
    items.erase(account);
    return SecretResult::ok();
  }
};

class KeyringTest : public ::testing::Test {
 protected:
  // The raw pointer is taken before ownership moves into the service, so tests can inspect the
  // backend. It is valid only while the service lives.
  KeyringTest() {
    auto owned = std::make_unique<MapBackend>();
    backend = owned.get();
    service = std::make_unique<KeyringService>(std::move(owned));
    service->registerCommands(table);
  }
  // Goes through the command table, so registration and argument handling are tested along with
  // the service.
  Outcome call(const char* name, const Json& args) {
    velmora::testing_support::NullSink sink;
    CommandContext context{sink};
    return table.dispatch(name, args, context);
  }

  MapBackend* backend = nullptr;
  std::unique_ptr<KeyringService> service;
  // Declared after the service, so it is destroyed first and the registered commands do not
  // outlive the service.
  CommandTable table;
};

// The spaces around "tide key" must survive storing and reading: a value that is not blank is
// never trimmed. The label is chosen from the name, not given by the caller.
TEST_F(KeyringTest, EachAllowedNameKeepsItsOwnSecretUnderItsLabel) {
  ASSERT_TRUE(call("secret_store", {{"name", "admiralty-key"}, {"value", "  tide key  "}}).ok);
  ASSERT_TRUE(call("secret_store", {{"name", "obsidian-key"}, {"value", "vault\u00e9key"}}).ok);
  EXPECT_EQ(backend->items.at("admiralty-key"),
            std::make_pair(std::string("Velmora: Admiralty API key"), std::string("  tide key  ")));
  EXPECT_EQ(backend->items.at("obsidian-key").first, "Velmora: Obsidian API key");

  EXPECT_EQ(call("secret_read", {{"name", "admiralty-key"}}).value, "  tide key  ");
  EXPECT_EQ(call("secret_read", {{"name", "obsidian-key"}}).value, "vault\u00e9key");
  // Replacing one leaves the other alone.
  ASSERT_TRUE(call("secret_store", {{"name", "admiralty-key"}, {"value", "second"}}).ok);
  EXPECT_EQ(call("secret_read", {{"name", "admiralty-key"}}).value, "second");
  EXPECT_EQ(call("secret_read", {{"name", "obsidian-key"}}).value, "vault\u00e9key");
}

TEST_F(KeyringTest, ABlankValueForgetsTheSecret) {
  for (const char* blank : {"", "   ", " \t\r\n "}) {
    // Stored anew for each blank so there is something to forget; the call log is then emptied to
    // leave only what the blank value causes.
    ASSERT_TRUE(call("secret_store", {{"name", "obsidian-key"}, {"value", "k"}}).ok);
    backend->calls.clear();
    const Outcome out = call("secret_store", {{"name", "obsidian-key"}, {"value", blank}});
    ASSERT_TRUE(out.ok) << out.error;
    EXPECT_EQ(backend->calls, std::vector<std::string>{"clear obsidian-key"});
    // Reading a forgotten secret succeeds with null, not with an error.
    const Outcome read = call("secret_read", {{"name", "obsidian-key"}});
    EXPECT_TRUE(read.ok && read.value.is_null()) << read.value.dump();
  }
}

// Names match exactly: a change of case, a trailing space or a shortened name is refused, with the
// same text for store and read.
TEST_F(KeyringTest, NamesOffTheListReachNothing) {
  // Put straight into the map, so the call log stays empty and "login" is refused even though the
  // backend holds it.
  backend->items["login"] = {"someone else's", "hunter2"};
  for (const char* name : {"login", "", "Admiralty-Key", "admiralty-key ", "obsidian"}) {
    const Outcome store = call("secret_store", {{"name", name}, {"value", "x"}});
    const Outcome read = call("secret_read", {{"name", name}});
    EXPECT_FALSE(store.ok);
    EXPECT_FALSE(read.ok);
    EXPECT_EQ(read.error, "Unknown secret name: " + std::string(name));
    EXPECT_EQ(store.error, read.error);
  }
  EXPECT_TRUE(backend->calls.empty());
  EXPECT_EQ(backend->items.at("login").second, "hunter2");
}

TEST_F(KeyringTest, KeyringFailuresReadPlainlyAndNeverCarryTheSecret) {
  struct Case {
    SecretResult failure;
    std::string error;
  };
  const Case cases[] = {
      {SecretResult::unavailable(), "The desktop keyring is not available."},
      {SecretResult::failed("Cannot create an item in a locked collection"),
       "Could not use the desktop keyring: Cannot create an item in a locked collection"},
  };
  for (const auto& c : cases) {
    backend->failWith = c.failure;
    // The three calls reach the backend's store, clear and lookup in turn, the blank value being
    // the one that clears. Comparing the whole error text also proves that the secret is not in
    // it.
    for (const Outcome& out :
         {call("secret_store", {{"name", "admiralty-key"}, {"value", "s3cr3t-value"}}),
          call("secret_store", {{"name", "admiralty-key"}, {"value", " "}}),
          call("secret_read", {{"name", "admiralty-key"}})}) {
      EXPECT_FALSE(out.ok);
      EXPECT_EQ(out.error, c.error);
    }
  }
}

}  // namespace

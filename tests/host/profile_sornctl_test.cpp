// sornctl's profile, locations and toast commands against a sandbox store: sets are read
// back, refusals exit 1, and the digest is never printed.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "profile_store.h"
#include "support/host_library.h"
#include "support/private_keyring.h"

namespace sorn::test {
namespace {

// Runs sornctl against throwaway sandboxes and judges it by its exit code, its output and the text
// of the store file afterwards. The tests seed the store with writeStore, run one or more
// commands, then read back through a further command or through readStore and storedValue. The
// order of commands matters within a test, since the store carries state from one to the next,
// while a new HostSandbox is a fresh start. Exit code 0 means the set was stored, 2 that the
// arguments were refused with nothing written.
TEST(ProfileCommands, DigestIsShownOnlyAsPresentOrAbsent) {
    HostSandbox box;
    box.writeStore("");
    const std::string digest = "0123456789abcdef0123456789abcdef";
    EXPECT_NE(sornctl(box, "--json profile show").output.find("\"credential_digest\":\"absent\""),
              std::string::npos);
    const CommandRun set =
        sornctl(box, "--json --verbose profile set credentialDigest=MD5:" + digest + " zip=12345");
    EXPECT_EQ(set.exitCode, 0) << set.output;
    EXPECT_NE(set.output.find("\"credential_digest\":\"present\""), std::string::npos)
        << set.output;
    EXPECT_NE(set.output.find("\"zip\":\"12345\""), std::string::npos) << set.output;
    const CommandRun show = sornctl(box, "profile show");
    EXPECT_NE(show.output.find("credentialDigest: present"), std::string::npos) << show.output;
    // The hex digits are searched without their MD5: prefix, so a digest printed with or without
    // the prefix fails in either output.
    for (const CommandRun& run : {set, show}) EXPECT_EQ(run.output.find(digest), std::string::npos);
}

// Before any key file exists status says so; a digest the keyring cannot open now is named
// by its state, and a new one goes under the key file meanwhile.
TEST(ProfileCommands, TheKeyAndADigestThatDoesNotOpenAreNamedByTheirState) {
    HostSandbox box;
    box.writeStore("");
    const CommandRun before = sornctl(box, "status");
    EXPECT_NE(before.output.find("\nprotection: the key file, which is missing: the first digest "
                                 "stored makes it"),
              std::string::npos)
        << before.output;
    // Storing the first digest creates the key file, which is why the second status no longer says
    // missing.
    EXPECT_EQ(sornctl(box, "profile set credentialDigest=MD5:abc").exitCode, 0);
    const CommandRun after = sornctl(box, "status");
    EXPECT_NE(after.output.find("\nprotection: the key file"), std::string::npos) << after.output;
    EXPECT_EQ(after.output.find("missing"), std::string::npos) << after.output;

    PrivateKeyring keyring;
    SORN_REQUIRE_KEYRING(keyring);
    // A second sandbox is needed because box already has a key file; here the first digest is
    // stored while the keyring is open and so is sealed under it.
    HostSandbox sealed;
    sealed.writeStore("");
    sealed.env["DBUS_SESSION_BUS_ADDRESS"] = keyring.address();
    // The keyring client's glib keeps small allocations for the life of the process, which
    // a sanitizer build would report as leaks when sornctl exits.
    sealed.env["ASAN_OPTIONS"] = "detect_leaks=0";
    const CommandRun first = sornctl(sealed, "profile set credentialDigest=MD5:abc");
    ASSERT_EQ(first.exitCode, 0) << first.output;
    EXPECT_NE(sornctl(sealed, "profile show").output.find("credentialDigest: present\n"),
              std::string::npos);
    // Locking comes after the set, so the stored digest exists but cannot be opened, and show must
    // give a third answer, neither present nor absent.
    ASSERT_TRUE(keyring.lockLogin());
    const CommandRun show = sornctl(sealed, "profile show");
    EXPECT_NE(
        show.output.find("credentialDigest: sealed under the login keyring, which is locked\n"),
        std::string::npos)
        << show.output;
    // The keyring is still locked here. The set must succeed all the same, and reading present
    // afterwards shows that the new digest does not depend on the login keyring.
    const CommandRun set = sornctl(sealed, "profile set credentialDigest=MD5:new");
    EXPECT_EQ(set.exitCode, 0) << set.output;
    EXPECT_NE(sornctl(sealed, "profile show").output.find("credentialDigest: present\n"),
              std::string::npos);
}

TEST(ProfileCommands, LocationFieldsNotNamedKeepTheirValues) {
    HostSandbox box;
    box.writeStore(section(kLocationsSection, "locid_1=L1\nzip_1=12345\n"));
    // The location fields share one mask bit, and a library write with that bit stores empty
    // fields as empty values. Naming displayName alone must therefore not blank locid_1 and zip_1.
    EXPECT_EQ(sornctl(box, "profile set displayName=Town").exitCode, 0);
    const std::string store = box.readStore();
    EXPECT_EQ(storedValue(store, kLocationsSection, "locid_1"), "L1");
    EXPECT_EQ(storedValue(store, kLocationsSection, "zip_1"), "12345");
    EXPECT_EQ(storedValue(store, kLocationsSection, "dispname_1"), "Town");
    // The set changed the location numbered 1 instead of adding a second.
    EXPECT_EQ(sornctl(box, "--json locations count").output, "{\"locations\":1}\n");
}

TEST(ProfileCommands, FieldsThatCannotBeSetAreUsageErrors) {
    HostSandbox box;
    box.writeStore("");
    // In turn: a zip of six characters, a name that is not stored, an unknown field, a field
    // without a value, and a checkbox value of two characters.
    for (const char* arguments :
         {"profile set zip=123456", "profile set userName=x", "profile set nofield=1",
          "profile set email", "toast set dataCollChkBox=TT"}) {
        EXPECT_EQ(sornctl(box, arguments).exitCode, 2) << arguments;
    }
    // One sandbox serves all the cases, so a write by any of them would show here.
    EXPECT_EQ(box.readStore(), "");
}

TEST(ProfileCommands, ToastSetStoresOnlyTheNamedBox) {
    HostSandbox box;
    box.writeStore("");
    EXPECT_EQ(sornctl(box, "toast set inetConnChkBox=T").output, "");
    const CommandRun set = sornctl(box, "--json --verbose toast set inetConnChkBox=T");
    EXPECT_EQ(set.exitCode, 0) << set.output;
    // The mask is that of the read back, which reports both boxes, not of the write, which named
    // one. The box that was never stored reads as empty.
    EXPECT_EQ(set.output,
              "{\"mask\":\"0x3\",\"inet_conn_chk_box\":\"T\",\"data_coll_chk_box\":\"\"}\n");
    EXPECT_EQ(box.readStore().find("Data_Coll_Toast"), std::string::npos);
}

TEST(ProfileCommands, FirstSetMakesTheStoreFolder) {
    // There is no writeStore here: the first command must create the folder and the file itself,
    // and the second must add to that file without losing email.
    HostSandbox box;
    EXPECT_EQ(sornctl(box, "profile set email=a@b").exitCode, 0);
    EXPECT_EQ(sornctl(box, "toast set inetConnChkBox=T").exitCode, 0);
    EXPECT_NE(box.readStore().find("email=a@b"), std::string::npos);
}

}  // namespace
}  // namespace sorn::test

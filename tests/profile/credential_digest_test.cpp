// The digest's forms: what is stored for a digest, how each stored value reads, what
// happens when protection cannot be had, and the words that say so.
#include "profile/credential_digest.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "profile/digest_state.h"
#include "profile_fixture.h"

namespace sorn::test {
namespace {

using platform::fake::faults;

// Takes digests through storing and reading back, with the key file and the store file staged on
// disk and named calls made to fail. A sealed value is hexadecimal and its first byte names the
// key, 01 for the key file and 02 for the login keyring. A value that is not in a sealed form
// reads as the exchanged form, its first and last characters swapped. A sealed value whose key
// cannot be had or does not fit reads as no digest, with a note, and is never taken for the
// exchanged form.
class CredentialDigest : public ProfileFixture {};

TEST_F(CredentialDigest, ProtectedFormReadsBackAsTheExternalForm) {
    struct Case {
        const char* external;
        const char* read;
    };
    // Storing drops one leading "MD5:", and reading puts one in front only if the opened text
    // holds none. So "a" comes back as "MD5:a", while "xMD5:" comes back unchanged.
    const Case cases[] = {
        {"MD5:0123456789abcdef0123456789abcdef", "MD5:0123456789abcdef0123456789abcdef"},
        {"0123456789abcdef0123456789abcdef", "MD5:0123456789abcdef0123456789abcdef"},
        {"MD5:MD5:x", "MD5:x"},  // only one leading prefix is dropped; the rest holds one
        {"xMD5:", "xMD5:"},      // a prefix anywhere counts on reading
        {"MD5x", "MD5:MD5x"},
        {"a", "MD5:a"},
    };
    for (const Case& c : cases) {
        const auto stored = digest::store(c.external).value;
        // The lines below dereference the optional, so a missing value must end the test here.
        ASSERT_TRUE(stored) << c.external;
        EXPECT_EQ(stored->find_first_not_of("0123456789abcdef"), std::string::npos) << *stored;
        EXPECT_EQ(digest::fromStored(*stored), c.read) << c.external;
    }
}

TEST_F(CredentialDigest, EmptyTextStoresEmptyWithoutProtecting) {
    // Staged so that a needless request for the key would fail the store as well as show in the
    // call count below.
    faults().fail("ProtectionKey", 1);
    for (const char* external : {"", "MD5:"}) {
        // The optional must hold an empty string. That differs from std::nullopt, which means
        // there is nothing to store.
        EXPECT_EQ(digest::store(external).value, std::string()) << external;
    }
    EXPECT_EQ(faults().calls("ProtectionKey"), 0);
    EXPECT_EQ(digest::fromStored(""), "");
}

TEST_F(CredentialDigest, NothingToStoreWhenProtectionFailsAndTheNoteSaysWhy) {
    faults().fail("ProtectionKey", 1);
    const digest::Storing storing = digest::store("MD5:0123456789abcdef0123456789abcdef");
    EXPECT_EQ(storing.value, std::nullopt);
    // One staged failure covers both sources of a key, so the note gives a reason for each, the
    // keyring first and then the key file.
    EXPECT_EQ(storing.note,
              "credential digest not stored: no key can be had: the login keyring refused the "
              "key, the key file is not the user's own private file");
    faults().clear();
    // With the earlier failure cleared the key can be had again, so this time it is the sealing
    // itself that fails.
    faults().fail("CryptProtectData", 1);
    EXPECT_EQ(digest::store("MD5:x").value, std::nullopt);
}

TEST_F(CredentialDigest, WithoutAKeyringTheKeyFileIsThisHostsProtectionAndNothingMoves) {
    const digest::Storing storing = digest::store("MD5:new");
    ASSERT_TRUE(storing.value);
    EXPECT_EQ(storing.value->substr(0, 2), "01");
    EXPECT_EQ(storing.note, "");  // an absent keyring is no degraded state
    // The four inputs are a value under the key file, an empty one, the exchanged form and one
    // marked as sealed under the keyring. Without a keyring there is no stronger key to move to,
    // so each gives no new value and no note.
    for (const std::string& stored :
         {*storing.value, std::string(), std::string("q"), "02" + storing.value->substr(2)}) {
        const digest::Storing moved = digest::strengthened(stored);
        EXPECT_EQ(moved.value, std::nullopt) << stored;
        EXPECT_EQ(moved.note, "") << stored;
    }
}

TEST_F(CredentialDigest, ValuesThatDoNotOpenAreTheExchangedForm) {
    struct Case {
        std::string stored;
        std::string read;
    };
    // "abc" swaps its ends to "cba" and gains the prefix. "zMD5:a" becomes "aMD5:z", which already
    // holds one, so nothing is added. The first row is all hexadecimal, yet it starts with f1,
    // which names no key, and so it is swapped too.
    const Case cases[] = {
        {"f123456789abcdef0123456789abcde0", "MD5:0123456789abcdef0123456789abcdef"},
        {"q", "MD5:q"},
        {"ab", "MD5:ba"},
        {"abc", "MD5:cba"},
        {"zMD5:a", "aMD5:z"},
        {"MD5:", "MD5::D5M"},  // exchanged, the prefix is gone, so it is added
    };
    for (const Case& c : cases) EXPECT_EQ(digest::fromStored(c.stored), c.read) << c.stored;
}

TEST_F(CredentialDigest, SealedValueThatDoesNotOpenIsNoDigestAndTheNoteSaysWhy) {
    const std::string sealed = digest::store("MD5:secret").value.value();
    // As long as a real key, so the file is accepted as a key and the failure comes from opening
    // the value.
    const std::string otherKey(32, 'k');
    struct Case {
        const char* name;
        std::function<void()> stage;
        std::string stored;
        const char* note;
    };
    const Case cases[] = {
        {"key file refused", [] { faults().fail("ProtectionKey", 1); }, sealed,
         "credential digest reads as none: the key file is not the user's own private file"},
        {"sealing refused", [] { faults().fail("CryptUnprotectData", 1); }, sealed,
         "credential digest reads as none: the key file does not open it"},
        {"key file gone", [&] { std::filesystem::remove(keyFile()); }, sealed,
         "credential digest reads as none: the key file is missing"},
        {"key file of another key", [&] { writeFile(keyFile(), otherKey); }, sealed,
         "credential digest reads as none: the key file does not open it"},
        {"under the keyring, and there is none", [] {}, "02" + sealed.substr(2),
         "credential digest reads as none: the login keyring is absent"},
    };
    // Read only after the store above, which is what makes the key file.
    const std::string key = readFile(keyFile());
    for (const Case& c : cases) {
        faults().clear();
        // Earlier cases delete or overwrite the key file, so each one starts from the original key
        // before its own stage runs.
        writeFile(keyFile(), key);
        c.stage();
        const digest::Reading reading = digest::read(c.stored);
        EXPECT_EQ(reading.external, "") << c.name;
        // Tells a sealed value that would not open from a digest that is simply empty, as external
        // is "" here.
        EXPECT_TRUE(reading.unopened) << c.name;
        EXPECT_EQ(reading.note, c.note) << c.name;
    }
    faults().clear();
    writeFile(keyFile(), key);
    // The same sealed value opens once the key is back, so the failures above came from the
    // staging and not from the value.
    const digest::Reading opened = digest::read(sealed);
    EXPECT_EQ(opened.external, "MD5:secret");
    EXPECT_EQ(opened.note, "");
    // The same bytes under a version byte that names no key of ours are the exchanged form.
    const std::string unnamed = "ff" + sealed.substr(2);
    std::string exchanged = unnamed;
    std::swap(exchanged.front(), exchanged.back());
    // Hexadecimal text cannot contain "MD5:", so the prefix is added whatever the sealed bytes
    // are.
    EXPECT_EQ(digest::fromStored(unnamed), "MD5:" + exchanged);
    EXPECT_EQ(digest::read(unnamed).note, "");
}

TEST_F(CredentialDigest, StateOfTheStoredDigestAndOfTheProtectionInWords) {
    // Lambdas, so that each check works the state out afresh after the files have changed.
    const auto stateWords = [] { return digest::describe(digest::storedDigestState()); };
    const auto protectionWords = [] { return digest::describe(digest::protectionState()); };
    EXPECT_EQ(stateWords(), "none");
    EXPECT_EQ(protectionWords(),
              "the key file, which is missing: the first digest stored makes it (the login "
              "keyring is absent)");
    const std::string section = "[Software\\Corvane\\Apps\\AppData\\UserProfile]\nupdate_cycle=";
    // "0123" starts with the key file's 01 but is only two bytes long, too short to hold a nonce
    // and a tag, so it counts as exchanged.
    writeFile(storePath(), section + "0123\n");
    EXPECT_EQ(stateWords(), "in the exchanged form (the next digest written is protected)");
    // This call also makes the key file, which is why the protection is no longer described as
    // missing below.
    const std::string sealed = digest::store("MD5:x").value.value();
    writeFile(storePath(), section + sealed + "\n");
    EXPECT_EQ(stateWords(), "sealed under the key file");
    EXPECT_EQ(protectionWords(), "the key file (the login keyring is absent)");
    writeFile(storePath(), section + "02" + sealed.substr(2) + "\n");
    EXPECT_EQ(stateWords(), "sealed under the login keyring, which is absent");
    const digest::DigestState state = digest::storedDigestState();
    EXPECT_EQ(state.form, digest::DigestState::Form::Protected);
    EXPECT_EQ(state.key, platform::ProtectionKind::Keyring);
    EXPECT_EQ(state.keyState, platform::KeyState::Absent);
    // The sealed value outlives its key here: the state still names the key file and adds that it
    // is missing.
    std::filesystem::remove(keyFile());
    writeFile(storePath(), section + sealed + "\n");
    EXPECT_EQ(stateWords(), "sealed under the key file, which is missing");
    faults().fail("ProtectionKey", 1);
    EXPECT_EQ(protectionWords(),
              "no key (the login keyring refused the key; the key file is not the user's own "
              "private file)");
}

}  // namespace
}  // namespace sorn::test

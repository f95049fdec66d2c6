// The digest's forms: what is stored for a digest, how each stored value reads, and what
// happens when protection cannot be had.
#include "profile/credential_digest.h"

#include <gtest/gtest.h>

#include <string>

#include "profile_fixture.h"

namespace sorn::test {
namespace {

using platform::fake::faults;

class CredentialDigest : public ProfileFixture {};

TEST_F(CredentialDigest, ProtectedFormReadsBackAsTheExternalForm) {
    struct Case {
        const char* external;
        const char* read;
    };
    const Case cases[] = {
        {"MD5:0123456789abcdef0123456789abcdef", "MD5:0123456789abcdef0123456789abcdef"},
        {"0123456789abcdef0123456789abcdef", "MD5:0123456789abcdef0123456789abcdef"},
        {"MD5:MD5:x", "MD5:x"},  // only one leading prefix is dropped; the rest holds one
        {"xMD5:", "xMD5:"},      // a prefix anywhere counts on reading
        {"MD5x", "MD5:MD5x"},
        {"a", "MD5:a"},
    };
    for (const Case& c : cases) {
        const auto stored = digest::toStored(c.external);
        ASSERT_TRUE(stored) << c.external;
        EXPECT_EQ(stored->find_first_not_of("0123456789abcdef"), std::string::npos) << *stored;
        EXPECT_EQ(digest::fromStored(*stored), c.read) << c.external;
    }
}

TEST_F(CredentialDigest, EmptyTextStoresEmptyWithoutProtecting) {
    faults().fail("ProtectionKey", 1);
    for (const char* external : {"", "MD5:"}) {
        EXPECT_EQ(digest::toStored(external), std::string()) << external;
    }
    EXPECT_EQ(faults().calls("ProtectionKey"), 0);
    EXPECT_EQ(digest::fromStored(""), "");
}

TEST_F(CredentialDigest, NothingToStoreWhenProtectionFails) {
    for (const char* call : {"ProtectionKey", "CryptProtectData"}) {
        faults().clear();
        faults().fail(call, 1);
        EXPECT_EQ(digest::toStored("MD5:0123456789abcdef0123456789abcdef"), std::nullopt) << call;
    }
}

TEST_F(CredentialDigest, ValuesThatDoNotOpenAreTheExchangedForm) {
    struct Case {
        std::string stored;
        std::string read;
    };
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

TEST_F(CredentialDigest, SealedValueWhoseKeyCannotBeHadIsNoDigest) {
    const std::string sealed = digest::toStored("MD5:secret").value();
    for (const char* call : {"ProtectionKey", "CryptUnprotectData"}) {
        faults().clear();
        faults().fail(call, 1);
        EXPECT_EQ(digest::fromStored(sealed), "") << call;
    }
    faults().clear();
    EXPECT_EQ(digest::fromStored(sealed), "MD5:secret");
    // The same bytes under a version byte that names no key of ours are the exchanged form.
    const std::string unnamed = "ff" + sealed.substr(2);
    std::string exchanged = unnamed;
    std::swap(exchanged.front(), exchanged.back());
    EXPECT_EQ(digest::fromStored(unnamed), "MD5:" + exchanged);
}

TEST_F(CredentialDigest, NeverReplacedByAFormUnderAWeakerKey) {
    // Here only the key file can be had: a form naming the keyring key stays as it is.
    const std::string keyFileForm = digest::toStored("MD5:old").value();
    ASSERT_EQ(keyFileForm.substr(0, 2), "01");
    const std::string keyringForm = "02" + keyFileForm.substr(2);
    EXPECT_EQ(digest::fromStored(keyringForm), "");
    struct Case {
        std::string current;
        bool replaced;
    };
    const Case cases[] = {
        {"", true},
        {keyFileForm, true},
        {"f123456789abcdef0123456789abcde0", true},  // the exchanged form
        {"03" + keyFileForm.substr(2), true},        // no key of ours is named
        {keyringForm, false},
    };
    for (const Case& c : cases) {
        const auto stored = digest::toStored("MD5:new", c.current);
        EXPECT_EQ(stored.has_value(), c.replaced) << c.current;
        if (stored) {
            EXPECT_EQ(digest::fromStored(*stored), "MD5:new");
        }
    }
    EXPECT_EQ(digest::toStored("MD5:", keyringForm), std::string());  // clearing is no weaker form
}

}  // namespace
}  // namespace sorn::test

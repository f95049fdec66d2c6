// The cookie decoder: every escape of the table in its order, escapes that nest or are
// formed by a replacement, and the fast decoder held against the rule carried out word
// for word on tables, random texts and a long text full of escapes.
#include "profile/cookie_decoder.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tests/profile/direct_cookie_decoder.h"

namespace sorn::test {
namespace {

// Holds decodeCookieString against two references: results written out by hand, and
// decodeCookieStringDirect, which searches again from the start after each replacement. The
// expected escape rows check the decoder's own table and also supply the texts for the position
// test and the long mixed text. The hand-written cases feed the first result back in, since some
// escapes only come out in a second pass. Random texts then look for differences that no written
// case names.
struct Escape {
    const char* escape;
    char replacement;
};

// The table as the site escapes its cookies, in decoding order.
const std::vector<Escape> kSiteEscapes = {
    {"+", ' '},   {"%2B", '+'}, {"%20", ' '}, {"%2C", ','}, {"%7C", '|'},
    {"%28", '('}, {"%29", ')'}, {"%22", '"'}, {"%3C", '<'}, {"%3E", '>'},
    {"%23", '#'}, {"%25", '%'}, {"%7B", '{'}, {"%7D", '}'}, {"%5C", '\\'},
    {"%5E", '^'}, {"%7E", '~'}, {"%5B", '['}, {"%5D", ']'}, {"%60", '`'},
    {"%3A", ':'}, {"%2F", '/'}, {"%3D", '='}, {"%3F", '?'}, {"%26", '&'},
};

TEST(CookieDecoder, TableHoldsTheSiteEscapesInOrder) {
    const auto table = cookieEscapes();
    // Asserted, not just expected: the loop runs to the size of one table and indexes both, so
    // unequal sizes would read past an end.
    ASSERT_EQ(table.size(), kSiteEscapes.size());
    for (size_t i = 0; i < table.size(); ++i) {
        EXPECT_EQ(table[i].escape, kSiteEscapes[i].escape) << "row " << i + 1;
        EXPECT_EQ(table[i].replacement, kSiteEscapes[i].replacement) << "row " << i + 1;
    }
}

// No replacement may disturb its neighbours here. "%25%25" becomes "%%", since the first percent
// sign completes nothing, and "%2B" stays "+" because the row that turns a plus into a space has
// already run.
TEST(CookieDecoder, EveryEscapeBecomesItsCharacterAtStartMiddleAndEnd) {
    for (const Escape& row : kSiteEscapes) {
        const std::string e = row.escape;
        const std::string c(1, row.replacement);
        EXPECT_EQ(decodeCookieString(e + "a" + e + "b" + e), c + "a" + c + "b" + c) << e;
        EXPECT_EQ(decodeCookieString(e + e), c + c) << e;
    }
}

// twoPasses is what decoding onePass gives, not a separate reading of text. "%252B" gives "%2B",
// as the row for "%2B" comes before the one for "%25"; the next pass starts at the first row again
// and gives "+".
struct Case {
    const char* text;
    const char* onePass;
    const char* twoPasses;
    const char* why;
};

const Case kCases[] = {
    {"", "", "", "the empty text"},
    {"plain=text; x=1", "plain=text; x=1", "plain=text; x=1", "nothing to decode"},
    {"%41", "%41", "%41", "an escape the table does not hold"},
    {"%7c%2b%3a%2f", "%7c%2b%3a%2f", "%7c%2b%3a%2f", "lower-case digits are no escape"},
    {"%7C", "|", "|", "the field separator"},
    {"%257C", "%7C", "|", "a doubly escaped separator needs both passes"},
    {"%2525", "%", "%", "the percent sign formed by a replacement is decoded again"},
    {"%252525", "%", "%", "a longer chain of the same"},
    {"%%2525", "%%", "%%", "the formed escape begins before the replaced one"},
    {"%2%2525", "%2%", "%2%", "a partial escape before the chain stays"},
    {"%252B", "%2B", "+", "a plus formed after its own row waits for the next pass"},
    {"%2B", "+", " ", "an escaped plus reaches the second pass as a plus"},
    {"a+b", "a b", "a b", "a plus is a space"},
    {"%257B", "{", "{", "an escape formed before a later row is decoded in the same pass"},
    {"%253C", "%3C", "<", "one formed after its row waits for the next pass"},
    {"%25257C", "%7C", "|", "a chain that ends in a separator"},
    {"%2%35", "%2%35", "%2%35", "a percent sign that completes nothing"},
    {"%%%", "%%%", "%%%", "lone percent signs"},
    {"%7", "%7", "%7", "an escape cut by the end of the text"},
};

TEST(CookieDecoder, NestedAndFormedEscapes) {
    for (const Case& c : kCases) {
        const std::string once = decodeCookieString(c.text);
        EXPECT_EQ(once, c.onePass) << c.why << ": " << c.text;
        EXPECT_EQ(decodeCookieString(once), c.twoPasses) << c.why << ": " << c.text;
        EXPECT_EQ(once, decodeCookieStringDirect(c.text)) << c.why << ": " << c.text;
    }
}

// Texts drawn from the characters escapes are made of, so that escapes appear, nest and
// are formed by replacements often.
std::string randomText(std::mt19937& generator, size_t length) {
    // Repeated characters weight the draw towards "%", "2" and "5", which form chains. The
    // distribution includes both bounds, so the last index is sizeof minus 2: 27 bytes with the
    // terminator, indices 0 to 25.
    static constexpr char kAlphabet[] = "%%%%%2222557BCDE03F6A+c|x ";
    std::uniform_int_distribution<size_t> pick(0, sizeof kAlphabet - 2);
    std::string text(length, ' ');
    for (char& c : text) c = kAlphabet[pick(generator)];
    return text;
}

TEST(CookieDecoder, MatchesTheDirectRuleOnRandomTexts) {
    // The fixed seed repeats the same texts from run to run with the same standard library, so a
    // mismatch can be reproduced.
    std::mt19937 generator(20240611);
    std::uniform_int_distribution<size_t> length(0, 120);
    for (int i = 0; i < 20000; ++i) {
        const std::string text = randomText(generator, length(generator));
        ASSERT_EQ(decodeCookieString(text), decodeCookieStringDirect(text)) << text;
    }
}

TEST(CookieDecoder, MatchesTheDirectRuleOnTenKibibytesOfEscapes) {
    // Each replacement forms the next escape: "%2525" gives "%25", then "%". The loop stops at
    // 10,241 characters, so 5,120 replacements collapse into one character.
    std::string chains = "%";
    while (chains.size() < 10240) chains += "25";
    std::string mixed;
    for (size_t i = 0; mixed.size() < 10240; ++i) {
        mixed += kSiteEscapes[i % kSiteEscapes.size()].escape;
        // Each of these leaves a percent sign directly before the next escape, where a decoder
        // could wrongly join the two.
        mixed += "%25";
    }
    std::mt19937 generator(7);
    for (const std::string& text : {chains, mixed, randomText(generator, 10240)}) {
        const std::string once = decodeCookieString(text);
        EXPECT_EQ(once, decodeCookieStringDirect(text));
        EXPECT_EQ(decodeCookieString(once), decodeCookieStringDirect(once));
    }
    EXPECT_EQ(decodeCookieString(chains), "%");
}

}  // namespace
}  // namespace sorn::test

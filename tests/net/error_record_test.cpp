/*
 * Pins the rules of the SORNERROR record: how it is cleared, filled and rendered as text. Most
 * tests start from a record full of 0x5A, so a byte the code fails to write is noticed. The
 * message field has 512 bytes; storing keeps the last one for the terminator, and rendering copes
 * with a field that has none.
 */
#include "net/error_record.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace sorn::net {
namespace {

SORNERROR dirtyRecord() {
    SORNERROR record;
    std::memset(&record, 0x5A, sizeof record);
    return record;
}

bool messageBytesZeroFrom(const SORNERROR& record, size_t from) {
    for (size_t i = from; i < sizeof record.errorMessage; ++i)
        if (record.errorMessage[i] != 0) return false;
    return true;
}

TEST(ErrorRecord, ClearingZeroesEveryField) {
    SORNERROR record = dirtyRecord();
    clearErrorRecord(record);
    EXPECT_EQ(record.errorCode, 0);
    EXPECT_EQ(record.extErrorCode, 0u);
    EXPECT_TRUE(messageBytesZeroFrom(record, 0));
}

// Of the 600 letters, 511 fill the indexes 0 to 510 and the terminator takes index 511.
TEST(ErrorRecord, LongMessageIsCutTo511BytesAndTerminated) {
    SORNERROR record = dirtyRecord();
    clearErrorRecord(record);
    const std::string text(600, 'm');
    storeErrorMessage(record, text);
    EXPECT_EQ(std::string(record.errorMessage), text.substr(0, 511));
    EXPECT_EQ(record.errorMessage[511], '\0');
}

TEST(ErrorRecord, ShortMessageLeavesTheRestOfTheFieldZero) {
    SORNERROR record = dirtyRecord();
    // The record is not cleared first, so the zeros after the text must come from storeError
    // itself.
    storeError(record, 3, 0, "URLDownloadToFile() failed");
    EXPECT_STREQ(record.errorMessage, "URLDownloadToFile() failed");
    EXPECT_TRUE(messageBytesZeroFrom(record, std::strlen("URLDownloadToFile() failed")));
}

// The first code is signed decimal, as in -7. The extended code is upper-case hexadecimal without
// padding, so 10 becomes 0xA and 0 becomes 0x0.
TEST(ErrorRecord, RenderedText) {
    struct Case {
        int32_t code;
        uint32_t ext;
        const char* message;
        const char* expected;
    };
    const Case cases[] = {
        {0, 0, "", "Error code: 0; Ext Error code: 0x0; Error message: ''\r\n"},
        {3, 10, "URLDownloadToFile() failed",
         "Error code: 3; Ext Error code: 0xA; Error message: 'URLDownloadToFile() failed'\r\n"},
        {-7, 0xDEADBEEF, "x", "Error code: -7; Ext Error code: 0xDEADBEEF; Error message: 'x'\r\n"},
    };
    for (const Case& c : cases) {
        SORNERROR record = dirtyRecord();
        clearErrorRecord(record);
        storeError(record, c.code, c.ext, c.message);
        EXPECT_EQ(errorRecordText(record), c.expected);
    }
}

TEST(ErrorRecord, RenderingStopsAtTheFieldEndWithoutTerminator) {
    SORNERROR record;
    record.errorCode = 1;
    record.extErrorCode = 0;
    // With no 0 byte in the field, a plain C-string read would run past it; the closing quote must
    // follow exactly 512 letters.
    std::memset(record.errorMessage, 'z', sizeof record.errorMessage);
    const std::string text = errorRecordText(record);
    EXPECT_NE(text.find("'" + std::string(512, 'z') + "'\r\n"), std::string::npos);
}

}  // namespace
}  // namespace sorn::net

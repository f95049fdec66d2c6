#ifndef SORN_ERROR_RECORD_H
#define SORN_ERROR_RECORD_H
/* The error record of the internet exports: caller-owned, cleared on entry (all zero),
   written only on failure. 520 bytes, no gaps; the host declares it with this same layout.

   errorCode, and the extErrorCode and errorMessage that come with it:
     0    no error (the export returned true).
     1    a download broke off on an unexpected internal error: extErrorCode 0, message
          "An exception was thrown".
     3    any failed download (DownloadFileFromUrl, DownloadFileFromUrlEx): extErrorCode 0,
          message "URLDownloadToFile() failed", with " (hr == MK_E_SYNTAX)" for a URL that
          is not one and " (hr == E_OUTOFMEMORY)" when memory ran out. A refused
          connection, an HTTP status outside 200-299, the time limit and a stopped transfer
          all give this same record.
     5    a download given no URL or no destination: extErrorCode holds bit 1 for the
          missing URL and bit 2 for the missing destination (3 for both); message
          "Some Error" when the URL is missing, else empty.
     100  a failed QueryUrl or PostUrl: extErrorCode 0; the message says what failed:
          "Failed at downloadFileFromURL() where URL = '...'" (any failed query),
          "HTTP Status = 404 Not Found - object not found; ..." (a post answered 300 or
          more), "Failed to connect server HOST" or "HttpSendRequest() failed." (a post). */
#include <stddef.h>
#include <stdint.h>

#include "sorn/layout.h"

#ifdef __cplusplus
extern "C" {
#endif

#pragma pack(push, 1)
typedef struct SORNERROR {
    int32_t errorCode;      /* 0 = no error; 1, 3, 5 or 100 as above */
    uint32_t extErrorCode;  /* bit flags for code 5 (1 no URL, 2 no destination), else 0 */
    char errorMessage[512]; /* zero-terminated, at most 511 characters */
} SORNERROR, *LPSORNERROR;
#pragma pack(pop)

#ifdef __cplusplus
}
#endif

SORN_SIZE_IS(SORNERROR, 520);
SORN_FIELD_AT(SORNERROR, errorCode, 0);
SORN_FIELD_AT(SORNERROR, extErrorCode, 4);
SORN_FIELD_AT(SORNERROR, errorMessage, 8);

#endif /* SORN_ERROR_RECORD_H */

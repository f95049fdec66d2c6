#ifndef SORN_ERROR_RECORD_H
#define SORN_ERROR_RECORD_H
/* The error record of the internet exports: caller-owned, cleared on entry, written
   only on failure. 520 bytes, no gaps; the host declares it with this same layout. */
#include <stddef.h>
#include <stdint.h>

#include "sorn/layout.h"

#ifdef __cplusplus
extern "C" {
#endif

#pragma pack(push, 1)
typedef struct SORNERROR {
    int32_t errorCode;      /* 0 = no error */
    uint32_t extErrorCode;  /* extra detail for some codes (bit flags), else 0 */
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

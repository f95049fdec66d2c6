#ifndef SORN_ERROR_RECORD_H
#define SORN_ERROR_RECORD_H
/* The error record of the internet exports: caller-owned, cleared on entry, written
   only on failure. 520 bytes, no gaps; the host declares it with this same layout. */
#include <stddef.h>
#include <stdint.h>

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
#define SORN_ERROR_RECORD_ASSERT(cond, what) static_assert(cond, what)
#else
#define SORN_ERROR_RECORD_ASSERT(cond, what) _Static_assert(cond, what)
#endif

SORN_ERROR_RECORD_ASSERT(sizeof(SORNERROR) == 520, "SORNERROR is 520 bytes");
SORN_ERROR_RECORD_ASSERT(offsetof(SORNERROR, errorCode) == 0, "errorCode at 0");
SORN_ERROR_RECORD_ASSERT(offsetof(SORNERROR, extErrorCode) == 4, "extErrorCode at 4");
SORN_ERROR_RECORD_ASSERT(offsetof(SORNERROR, errorMessage) == 8, "errorMessage at 8");

#undef SORN_ERROR_RECORD_ASSERT

#endif /* SORN_ERROR_RECORD_H */

#ifndef SORN_APP_DATA_H
#define SORN_APP_DATA_H
/* The host's general key-value store: values in sections named by a sub-key of the
 * host's choosing below the store base. No export reports failure: a missing value
 * gives its default, a failed write goes unnoticed. */
#include <stdint.h>

#include "sorn/export.h"

/* Copies the value (or `defaultValue`) into `buf` as exactly `len` bytes: zero-filled when
 * shorter, no terminator when the value has `len` bytes or more. */
SORN_API(void)
GetAppDataString(const char* key, const char* entry, char* buf, int32_t len,
                 const char* defaultValue);

/* Stores `value` (null: the empty text); a null `entry` stores nothing. */
SORN_API(void) SetAppDataString(const char* key, const char* entry, const char* value);

/* The stored decimal value into `*value`; `defaultValue` when missing or empty. */
SORN_API(void)
GetAppDataInt(const char* key, const char* entry, int32_t* value, int32_t defaultValue);

SORN_API(void) SetAppDataInt(const char* key, const char* entry, int32_t value);

/* The section's key names into `keyNames`, each followed by a zero byte, the list by one
 * more; returns the bytes without that last zero. With `keyNames` null: the size needed
 * less one. Nothing is written past `buffSize` bytes. */
SORN_API(int32_t) GetAppDataKeyNames(const char* key, char* keyNames, uint32_t buffSize);

/* Removes the section of `key` with every value in it (an empty `key` never names the
 * base section). */
SORN_API(void) DeleteIniAppDataSection(const char* key);

#endif /* SORN_APP_DATA_H */

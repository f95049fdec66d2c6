#ifndef SORN_STARTUP_H
#define SORN_STARTUP_H
/* The host's start-up mode: kept in the store and mirrored into the per-user start-up
 * list ("DR", any case, blanks the entry; every other mode names the program). */
#include <stdint.h>

#include "sorn/export.h"

/* Stores `startMode` (null: the empty text) and sets the start-up entry. */
SORN_API(void) SetAppStartupSetting(const char* startMode);

/* The stored mode (or `defaultValue`) with its terminator when it fits in `len` bytes,
 * else the empty text. */
SORN_API(void) GetAppStartupSetting(char* buf, int32_t len, const char* defaultValue);

#endif /* SORN_STARTUP_H */

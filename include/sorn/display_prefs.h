#ifndef SORN_DISPLAY_PREFS_H
#define SORN_DISPLAY_PREFS_H
/* The display units the host shows weather values in, and the units it may offer.
 * Unit codes are zero-terminated texts of at most 10 characters; the records' layouts are
 * part of the interface: the host declares them the same way. Neither export reports an
 * error: the error record is only cleared. */
#include <stddef.h>
#include <stdint.h>

#include "sorn/error_record.h"
#include "sorn/export.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The error record as the display-preference operations name it. */
typedef SORNERROR* LPERROR;

#pragma pack(push, 1)
/* One set of choices, 84 bytes. The spares are carried along, never stored or filled. */
typedef struct DISPLAY_PREFS_SETTINGS {
    char temp[11];          /* "F" or "C" */
    char pressure[11];      /* "I" or "M" */
    char windspeed[11];     /* "M" or "K" */
    char distance[11];      /* "M" or "K" */
    char precipitation[11]; /* "I" or "M" */
    char spare1[11];
    char spare2[11];
    char padding[3]; /* carries nothing; aligns notifications */
    int32_t notifications;
} DISPLAY_PREFS_SETTINGS, *PDISPLAY_PREFS_SETTINGS;

/* The record SetDisplayPreferences reads and repairs: the same layout. */
typedef DISPLAY_PREFS_SETTINGS SET_DISPLAY_PREFS, *LPSET_DISPLAY_PREFS;

/* One unit the host may offer: its display name and its code. 37 bytes. */
typedef struct UNIT_OPTION {
    char name[26]; /* at most 25 characters */
    char code[11]; /* at most 10 characters */
} UNIT_OPTION;

/* The units offered for one quantity: `count` options filled, the other slots zero. */
typedef struct UNIT_CHOICES {
    int32_t count;
    UNIT_OPTION options[10];
    char padding[2]; /* carries nothing */
} UNIT_CHOICES;

/* The choices in force and eight lists of offered units: lists 1 to 5 follow the unit
 * fields of `current` (temp, pressure, windspeed, distance, precipitation); 6 to 8 are
 * empty. 3092 bytes. */
typedef struct GET_DISPLAY_PREFS {
    DISPLAY_PREFS_SETTINGS current;
    UNIT_CHOICES choices[8];
} GET_DISPLAY_PREFS, *PGET_DISPLAY_PREFS;
#pragma pack(pop)

/* Repairs the caller's record in place (an empty or unknown code becomes the quantity's
 * default), then stores the five codes and `notifications`. Always returns true. */
SORN_API(bool) SetDisplayPreferences(LPSET_DISPLAY_PREFS pdp, LPERROR er);

/* The stored choices, repaired, with the offered units. When the store lacks a unit code,
 * the site's preference cookie supplies what it can and the completed set is stored. */
SORN_API(GET_DISPLAY_PREFS) GetDisplayPreferences(LPERROR er);

#ifdef __cplusplus
}
#define SORN_DISPLAY_PREFS_ASSERT(cond, what) static_assert(cond, what)
#else
#define SORN_DISPLAY_PREFS_ASSERT(cond, what) _Static_assert(cond, what)
#endif

SORN_DISPLAY_PREFS_ASSERT(sizeof(bool) == 1, "the boolean result is one byte");

SORN_DISPLAY_PREFS_ASSERT(sizeof(DISPLAY_PREFS_SETTINGS) == 84,
                          "DISPLAY_PREFS_SETTINGS is 84 bytes");
SORN_DISPLAY_PREFS_ASSERT(offsetof(DISPLAY_PREFS_SETTINGS, temp) == 0, "temp at 0");
SORN_DISPLAY_PREFS_ASSERT(offsetof(DISPLAY_PREFS_SETTINGS, pressure) == 11, "pressure at 11");
SORN_DISPLAY_PREFS_ASSERT(offsetof(DISPLAY_PREFS_SETTINGS, windspeed) == 22, "windspeed at 22");
SORN_DISPLAY_PREFS_ASSERT(offsetof(DISPLAY_PREFS_SETTINGS, distance) == 33, "distance at 33");
SORN_DISPLAY_PREFS_ASSERT(offsetof(DISPLAY_PREFS_SETTINGS, precipitation) == 44,
                          "precipitation at 44");
SORN_DISPLAY_PREFS_ASSERT(offsetof(DISPLAY_PREFS_SETTINGS, spare1) == 55, "spare1 at 55");
SORN_DISPLAY_PREFS_ASSERT(offsetof(DISPLAY_PREFS_SETTINGS, spare2) == 66, "spare2 at 66");
SORN_DISPLAY_PREFS_ASSERT(offsetof(DISPLAY_PREFS_SETTINGS, padding) == 77, "padding at 77");
SORN_DISPLAY_PREFS_ASSERT(offsetof(DISPLAY_PREFS_SETTINGS, notifications) == 80,
                          "notifications at 80");
SORN_DISPLAY_PREFS_ASSERT(sizeof(SET_DISPLAY_PREFS) == 84, "SET_DISPLAY_PREFS is 84 bytes");

SORN_DISPLAY_PREFS_ASSERT(sizeof(UNIT_OPTION) == 37, "UNIT_OPTION is 37 bytes");
SORN_DISPLAY_PREFS_ASSERT(offsetof(UNIT_OPTION, name) == 0, "name at 0");
SORN_DISPLAY_PREFS_ASSERT(offsetof(UNIT_OPTION, code) == 26, "code at 26");

SORN_DISPLAY_PREFS_ASSERT(sizeof(UNIT_CHOICES) == 376, "UNIT_CHOICES is 376 bytes");
SORN_DISPLAY_PREFS_ASSERT(offsetof(UNIT_CHOICES, count) == 0, "count at 0");
SORN_DISPLAY_PREFS_ASSERT(offsetof(UNIT_CHOICES, options) == 4, "options at 4");
SORN_DISPLAY_PREFS_ASSERT(offsetof(UNIT_CHOICES, padding) == 374, "padding at 374");

SORN_DISPLAY_PREFS_ASSERT(sizeof(GET_DISPLAY_PREFS) == 3092, "GET_DISPLAY_PREFS is 3092 bytes");
SORN_DISPLAY_PREFS_ASSERT(offsetof(GET_DISPLAY_PREFS, current) == 0, "current at 0");
SORN_DISPLAY_PREFS_ASSERT(offsetof(GET_DISPLAY_PREFS, choices) == 84, "choices at 84");

#undef SORN_DISPLAY_PREFS_ASSERT

#endif /* SORN_DISPLAY_PREFS_H */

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
#include "sorn/layout.h"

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
#endif

SORN_SIZE_IS(bool, 1);

SORN_SIZE_IS(DISPLAY_PREFS_SETTINGS, 84);
SORN_FIELD_AT(DISPLAY_PREFS_SETTINGS, temp, 0);
SORN_FIELD_AT(DISPLAY_PREFS_SETTINGS, pressure, 11);
SORN_FIELD_AT(DISPLAY_PREFS_SETTINGS, windspeed, 22);
SORN_FIELD_AT(DISPLAY_PREFS_SETTINGS, distance, 33);
SORN_FIELD_AT(DISPLAY_PREFS_SETTINGS, precipitation, 44);
SORN_FIELD_AT(DISPLAY_PREFS_SETTINGS, spare1, 55);
SORN_FIELD_AT(DISPLAY_PREFS_SETTINGS, spare2, 66);
SORN_FIELD_AT(DISPLAY_PREFS_SETTINGS, padding, 77);
SORN_FIELD_AT(DISPLAY_PREFS_SETTINGS, notifications, 80);
SORN_SIZE_IS(SET_DISPLAY_PREFS, 84);

SORN_SIZE_IS(UNIT_OPTION, 37);
SORN_FIELD_AT(UNIT_OPTION, name, 0);
SORN_FIELD_AT(UNIT_OPTION, code, 26);

SORN_SIZE_IS(UNIT_CHOICES, 376);
SORN_FIELD_AT(UNIT_CHOICES, count, 0);
SORN_FIELD_AT(UNIT_CHOICES, options, 4);
SORN_FIELD_AT(UNIT_CHOICES, padding, 374);

SORN_SIZE_IS(GET_DISPLAY_PREFS, 3092);
SORN_FIELD_AT(GET_DISPLAY_PREFS, current, 0);
SORN_FIELD_AT(GET_DISPLAY_PREFS, choices, 84);

#endif /* SORN_DISPLAY_PREFS_H */

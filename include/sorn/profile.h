#ifndef SORN_PROFILE_H
#define SORN_PROFILE_H
/* The user's profile, the count of saved locations and the two notice check boxes.
 * The records' layouts are part of the interface: the host declares them the same way.
 * A record's `mask` selects the fields a write stores; a read sets the bit of every
 * field it fills. Text fields hold at most their width less one byte. */
#include <stddef.h>
#include <stdint.h>

#include "sorn/export.h"
#include "sorn/layout.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Mask bits of USER_INFO, in field order; bits above 0x80 mean nothing. */
#define USER_INFO_EMAIL 0x01u
#define USER_INFO_CREDENTIAL_DIGEST 0x02u
#define USER_INFO_INSTALL_ID 0x04u
#define USER_INFO_GENDER 0x08u
#define USER_INFO_YEAR_OF_BIRTH 0x10u
#define USER_INFO_LOCATION 0x20u  /* the seven fields of the first saved location */
#define USER_INFO_USER_NAME 0x40u /* filled by a read, never stored */
#define USER_INFO_SUB_ID 0x80u

/* Mask bits of TOAST_SETTINGS. */
#define TOAST_SETTINGS_INET_CONN 0x01u
#define TOAST_SETTINGS_DATA_COLL 0x02u

#pragma pack(push, 1)
typedef struct USER_INFO {
    uint32_t mask;
    char email[51];
    char credentialDigest[51]; /* "MD5:" and the digest text */
    char installId[31];
    char gender[6];
    char yearOfBirth[6];
    char locationType[6];
    char locationId[21];
    char displayName[201];
    char state[51];
    char country[51];
    char zip[6];
    char dma[6];
    char userName[51]; /* the system's user name; never stored */
    char subId[51];
    char padding[3]; /* carries nothing; rounds the record to a multiple of 4 */
} USER_INFO, *LPUSER_INFO;

typedef struct TOAST_SETTINGS {
    uint32_t mask;
    char inetConnChkBox[2]; /* one character and its terminator */
    char dataCollChkBox[2];
    char reserved[2048]; /* zero on read, never read */
} TOAST_SETTINGS, *LPTOAST_SETTINGS;
#pragma pack(pop)

#ifdef __cplusplus
}
#endif

/* The stored profile with the user name; `mask` is always 0xFF. */
SORN_API(USER_INFO) GetUserInfo(void);
/* Stores the fields whose bits are set in `ui->mask` and refreshes the decoy; null
 * stores nothing. */
SORN_API(void) SetUserInfo(LPUSER_INFO ui);

/* How many of the saved-location slots 1 to 5 hold a location id. */
SORN_API(int32_t) GetUserLocationCount(void);

/* The first character of each stored check-box value; `mask` is always 0x03. */
SORN_API(TOAST_SETTINGS) GetToastSettings(void);
/* Stores the check-box texts whose bits are set in `toast->mask`; null stores nothing. */
SORN_API(void) SetToastSettings(LPTOAST_SETTINGS toast);

SORN_SIZE_IS(USER_INFO, 596);
SORN_FIELD_AT(USER_INFO, mask, 0);
SORN_FIELD_AT(USER_INFO, email, 4);
SORN_FIELD_AT(USER_INFO, credentialDigest, 55);
SORN_FIELD_AT(USER_INFO, installId, 106);
SORN_FIELD_AT(USER_INFO, gender, 137);
SORN_FIELD_AT(USER_INFO, yearOfBirth, 143);
SORN_FIELD_AT(USER_INFO, locationType, 149);
SORN_FIELD_AT(USER_INFO, locationId, 155);
SORN_FIELD_AT(USER_INFO, displayName, 176);
SORN_FIELD_AT(USER_INFO, state, 377);
SORN_FIELD_AT(USER_INFO, country, 428);
SORN_FIELD_AT(USER_INFO, zip, 479);
SORN_FIELD_AT(USER_INFO, dma, 485);
SORN_FIELD_AT(USER_INFO, userName, 491);
SORN_FIELD_AT(USER_INFO, subId, 542);
SORN_FIELD_AT(USER_INFO, padding, 593);

SORN_SIZE_IS(TOAST_SETTINGS, 2056);
SORN_FIELD_AT(TOAST_SETTINGS, mask, 0);
SORN_FIELD_AT(TOAST_SETTINGS, inetConnChkBox, 4);
SORN_FIELD_AT(TOAST_SETTINGS, dataCollChkBox, 6);
SORN_FIELD_AT(TOAST_SETTINGS, reserved, 8);

#endif /* SORN_PROFILE_H */

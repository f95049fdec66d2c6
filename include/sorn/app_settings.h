#ifndef SORN_APP_SETTINGS_H
#define SORN_APP_SETTINGS_H
/* The setup flag and the application settings record. The record's mask selects the
 * fields a write stores; a read fills every field and sets its bit. */
#include <stddef.h>
#include <stdint.h>

#include "sorn/export.h"
#include "sorn/layout.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Mask bits of APP_SETTINGS; every other bit is reserved (zero when read, ignored when
 * written). */
#define APP_SETTINGS_SETUP_FLAG 0x1u
#define APP_SETTINGS_INST_BY 0x2u
#define APP_SETTINGS_CO_BRAND 0x4u
#define APP_SETTINGS_SETUP_PRODUCT_CODE 0x8u
#define APP_SETTINGS_EA 0x80u
#define APP_SETTINGS_PRODUCT_CODE 0x100u
#define APP_SETTINGS_APP_VERSION 0x200u
#define APP_SETTINGS_UN 0x400u

/* 2824 bytes, no gaps. Text fields are zero-terminated, at most their width less one
 * byte of text; the reserved spans are zero when read and ignored when written. */
#pragma pack(push, 1)
typedef struct APP_SETTINGS {
    uint32_t mask;
    char setupFlag[41];
    char instBy[31];
    char coBrand[31];
    char setupProductCode[261];
    char reserved1[93];
    char ea[41];
    char productCode[6];
    char appVersion[6];
    char un[261];
    char reserved2[2049];
} APP_SETTINGS, *LPAPP_SETTINGS;
#pragma pack(pop)

/* The stored setup flag (or `defaultValue`) as exactly `len` bytes: zero-filled when
 * shorter, no terminator when longer; never splits a multibyte character. */
SORN_API(void) GetAppSetupFlag(char* buf, int32_t len, const char* defaultValue);

/* Stores the setup flag (null: the empty text). */
SORN_API(void) SetAppSetupFlag(const char* value);

/* Every field from the store; the mask of the result is always 0x78F. */
SORN_API(APP_SETTINGS) GetAppSettings(void);

/* Stores the fields whose mask bits are set; null stores nothing. */
SORN_API(void) SetAppSettings(LPAPP_SETTINGS as);

#ifdef __cplusplus
}
#endif

SORN_SIZE_IS(APP_SETTINGS, 2824);
SORN_FIELD_AT(APP_SETTINGS, mask, 0);
SORN_FIELD_AT(APP_SETTINGS, setupFlag, 4);
SORN_FIELD_AT(APP_SETTINGS, instBy, 45);
SORN_FIELD_AT(APP_SETTINGS, coBrand, 76);
SORN_FIELD_AT(APP_SETTINGS, setupProductCode, 107);
SORN_FIELD_AT(APP_SETTINGS, reserved1, 368);
SORN_FIELD_AT(APP_SETTINGS, ea, 461);
SORN_FIELD_AT(APP_SETTINGS, productCode, 502);
SORN_FIELD_AT(APP_SETTINGS, appVersion, 508);
SORN_FIELD_AT(APP_SETTINGS, un, 514);
SORN_FIELD_AT(APP_SETTINGS, reserved2, 775);

#endif /* SORN_APP_SETTINGS_H */

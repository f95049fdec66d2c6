#ifndef SORN_NET_H
#define SORN_NET_H
/* Web access: downloading a URL into a file (with its size and CRC-32), fetching a URL's
 * text, posting form data and testing whether the web can be reached. Each export blocks
 * until its transfer ends, returns true on success and, where it takes one, fills the
 * caller's error record only on failure (it clears it first): the codes are listed in
 * sorn/error_record.h (3 or 5 for the downloads, 100 for QueryUrl and PostUrl). The last
 * response is one per process (see sorn/sorn.h). */
#include <stdint.h>

#include "sorn/error_record.h"
#include "sorn/export.h"

/* Saves `srcURL` into the file `destFileNamePath`, making its folders; an existing file is
 * replaced only by a complete download. */
SORN_API(bool)
DownloadFileFromUrl(const char* srcURL, const char* destFileNamePath, LPSORNERROR er);

/* As DownloadFileFromUrl; `filesize` (may be null) receives the file's size (0 on failure;
 * 4294967295 for a file of 4 GiB or more, the largest the 32-bit field holds),
 * `checksum` its CRC-32 as "0x" and upper-case hexadecimal, copied as exactly
 * `checksumBufLen` bytes (zero-filled, no terminator when full); untouched on failure. */
SORN_API(bool)
DownloadFileFromUrlEx(const char* srcURL, const char* destFileNamePath, uint32_t* filesize,
                      char* checksum, int32_t checksumBufLen, LPSORNERROR er);

/* Fetches the URL's text and keeps it as the last response; `responseLength` receives its
 * length in bytes (0 on failure). */
SORN_API(bool) QueryUrl(const char* req_url, uint32_t* responseLength, LPSORNERROR er);

/* Copies the last response into `buffer` as exactly `bufferLength` bytes (zero-filled, no
 * terminator when full). Always true. */
SORN_API(bool) GetQueryUrlResponse(char* buffer, int32_t bufferLength);

/* Posts the text after the URL's "?" to its host and path (https over TLS on 443, a port
 * in the URL is used) and keeps the answer as the last response when the status is
 * below 300. */
SORN_API(bool) PostUrl(const char* reqUrl, uint32_t* responseLength, LPSORNERROR er);

/* True when the probe host's name resolves or the probe image can be downloaded. */
SORN_API(bool) ConnectedToInternet(void);

#endif /* SORN_NET_H */

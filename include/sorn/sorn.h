#ifndef SORN_SORN_H
#define SORN_SORN_H
/* The exported interface of the sorn service library: plain C functions with narrow
 * zero-terminated texts, caller-owned buffers and fixed-layout records.
 *
 * Threads. Every export runs on the caller's thread and returns when its work is done;
 * the library starts no thread. Any export may be called from any thread, and several at
 * once: store writes are serialised by the store's file lock (across processes too, so two
 * writers of different keys both keep theirs), trace lines are written whole, and each web
 * request has its own connection from a pool the process shares.
 *
 * What is per process, shared by every thread: the store path, the settings and the trace
 * switches read once at load; the last response of QueryUrl and PostUrl (so make one query
 * or post at a time and collect it with GetQueryUrlResponse before the next: a request on
 * another thread replaces it, though a copy is always of one whole response); the web
 * connections and the session cookies; the keyring's answer (a keyring that did not answer
 * once is not asked again); and the platform layer under all of it (one per process; only
 * the library's own tests replace it). The caller's buffers, records and error records
 * are the caller's: the library keeps no reference to them. */
#include "sorn/app_data.h"
#include "sorn/app_settings.h"
#include "sorn/display_prefs.h"
#include "sorn/export.h"
#include "sorn/net.h"
#include "sorn/profile.h"
#include "sorn/startup.h"
#include "sorn/tracing.h"

#endif /* SORN_SORN_H */

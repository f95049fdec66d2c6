#ifndef SORN_SORN_H
#define SORN_SORN_H
/* The exported interface of the sorn service library: plain C functions with narrow
 * zero-terminated texts, caller-owned buffers and fixed-layout records. */
#include "sorn/app_data.h"
#include "sorn/app_settings.h"
#include "sorn/display_prefs.h"
#include "sorn/export.h"
#include "sorn/net.h"
#include "sorn/profile.h"
#include "sorn/startup.h"
#include "sorn/tracing.h"

#endif /* SORN_SORN_H */

#ifndef SORN_TRACING_H
#define SORN_TRACING_H
/* Diagnostic tracing: lines go to the debugger output and/or rolling log files, as
 * the store's debug section ("logto") chose at load. */
#include "sorn/export.h"

/* True when tracing is on, whichever outputs are. */
SORN_API(bool) isLogging(void);

/* Writes `text` (null: empty) as one time-stamped trace line. */
SORN_API(void) logMessage(const char* text);

#endif /* SORN_TRACING_H */

#ifndef SORN_EXPORT_H
#define SORN_EXPORT_H
/* Linkage and calling convention of every export, in one place:
 * SORN_API(type) declares an exported function returning `type`. */

#ifdef __cplusplus
#define SORN_EXTERN_C extern "C"
#else
#include <stdbool.h>
#define SORN_EXTERN_C extern
#endif

#if defined(_WIN32)
#if defined(SORN_BUILDING)
#define SORN_API(type) SORN_EXTERN_C type __cdecl
#else
#define SORN_API(type) SORN_EXTERN_C __declspec(dllimport) type __cdecl
#endif
#else
#define SORN_API(type) SORN_EXTERN_C __attribute__((visibility("default"))) type
#endif

#endif /* SORN_EXPORT_H */

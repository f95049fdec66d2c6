#ifndef SORN_LAYOUT_H
#define SORN_LAYOUT_H
/* Compile-time checks of the records' exact layouts, in C11 and C++ alike. */
#include <stddef.h>

#ifdef __cplusplus
#define SORN_LAYOUT_CHECK(condition, what) static_assert(condition, what)
#else
#define SORN_LAYOUT_CHECK(condition, what) _Static_assert(condition, what)
#endif

/* The record `type` is `size` bytes long. */
#define SORN_SIZE_IS(type, size) \
    SORN_LAYOUT_CHECK(sizeof(type) == (size), #type " is " #size " bytes")

/* `field` of the record `type` starts at byte `offset`. */
#define SORN_FIELD_AT(type, field, offset) \
    SORN_LAYOUT_CHECK(offsetof(type, field) == (offset), #type "." #field " at " #offset)

#endif /* SORN_LAYOUT_H */

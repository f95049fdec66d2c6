/* The exported interface compiles as C11: hosts written in C include it as it is. */
#include <sorn/sorn.h>

int sorn_header_check_size(void) {
    return (int)sizeof(SORNERROR);
}

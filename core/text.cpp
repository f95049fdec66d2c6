/*
 * Measures a fixed-width field without copying it, so the view lasts only as long as the field.
 */
#include "core/text.h"

#include <cstring>

namespace sorn {

std::string_view fieldText(const char* field, size_t width) {
    const void* end = std::memchr(field, 0, width);
    return {field, end ? static_cast<size_t>(static_cast<const char*>(end) - field) : width};
}

}  // namespace sorn

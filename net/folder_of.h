#pragma once
// The drive and folder part of a path: everything up to and including the last folder
// separator ("/" counts on every system), with a leading drive ("C:") on systems that
// have drives. Empty for a bare file name.
#include <string>
#include <string_view>

namespace sorn::net {

std::string folderOf(std::string_view path);

}  // namespace sorn::net

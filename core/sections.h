#pragma once
// The store's section names: every section is the base, or the base joined with a
// fixed suffix or a caller's sub-key.
#include <string>
#include <string_view>

namespace sorn::sections {

inline constexpr std::string_view kBase = "Software\\Corvane\\Apps\\AppData";
inline constexpr std::string_view kDebug = "\\Debug";
inline constexpr std::string_view kSettings = "\\Settings";
inline constexpr std::string_view kSetup = "\\Setup";
inline constexpr std::string_view kUserProfile = "\\UserProfile";
inline constexpr std::string_view kLocations = "\\locations";
inline constexpr std::string_view kInetConnToast = "\\Inet_Conn_Toast";
inline constexpr std::string_view kDataCollToast = "\\Data_Coll_Toast";

// The base joined with one of the suffixes above.
std::string withSuffix(std::string_view suffix);

// The application-data section of a sub-key: the base itself for an absent or empty
// key, else the base, a backslash and the key unchanged.
std::string appData(const char* subKey);

// The section the application-data delete names: always base + "\" + key, so an
// empty key names "base\" and never the base itself.
std::string appDataForDelete(const char* subKey);

}  // namespace sorn::sections

#pragma once
// The seam between the subsystems and the operating system: every OS service the
// library uses is one of these small interfaces, each with a POSIX, a Win32 and a
// fake (fault-injecting) implementation.
#include "platform/cookie_jar.h"
#include "platform/file_mutex.h"
#include "platform/files.h"
#include "platform/host_lookup.h"
#include "platform/http.h"
#include "platform/multibyte.h"
#include "platform/profile_file.h"
#include "platform/protection.h"
#include "platform/registry.h"
#include "platform/system.h"
#include "platform/temp_files.h"
#include "platform/user_name.h"

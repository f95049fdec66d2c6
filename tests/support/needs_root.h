#pragma once
// A test that needs root (two real uids, a mount, chown) starts with SORN_NEEDS_ROOT("why").
// As an ordinary user it is skipped with that reason, so the run says what it left out.
#include <gtest/gtest.h>
#include <unistd.h>

#define SORN_NEEDS_ROOT(why)                                \
    do {                                                    \
        if (::geteuid() != 0) GTEST_SKIP() << "needs root: " why; \
    } while (0)

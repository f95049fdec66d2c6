// The connectivity export: the probe's answer, nothing traced.
#include "core/export_guard.h"
#include "net/internet_services.h"
#include "sorn/net.h"

SORN_API(bool) ConnectedToInternet(void) {
    return sorn::guarded(false, [] { return sorn::net::InternetServices::connectedToInternet(); });
}

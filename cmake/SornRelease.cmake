# The release date, once: the Debian changelog's date line and the manual page's date.
set(SORN_RELEASE_DATE_RFC2822 "Fri, 25 Dec 2026 12:00:00 +0000")
set(SORN_RELEASE_DATE "2026-12-25")

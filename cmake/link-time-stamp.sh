#!/bin/sh
# Linker launcher of the Windows build: runs the link command it is given.
# GNU ld stamps a PE file with SOURCE_DATE_EPOCH when that is set and with
# the clock otherwise; 0 ("no time stamp") takes the clock's place, so that
# the same sources always link to the same bytes.
stamp=${SOURCE_DATE_EPOCH:-0}
# The PE header keeps 32 bits of seconds; ld would cut anything else short
# or read it as 0 without a word.
case $stamp in
    *[!0-9]*) bad=1 ;;
    *) [ ${#stamp} -le 10 ] && [ "$stamp" -le 4294967295 ] && bad=0 || bad=1 ;;
esac
if [ "$bad" = 1 ]; then
    echo "link-time-stamp: SOURCE_DATE_EPOCH must be seconds from 0 to 4294967295, not '$stamp'" >&2
    exit 1
fi
SOURCE_DATE_EPOCH=$stamp
export SOURCE_DATE_EPOCH
exec "$@"

#!/bin/sh
# Runs the walk ($2) on a virtual X display through xvfb-run ($1). xvfb-run keeps its X authority
# file below TMPDIR and hands that path to Xvfb unquoted, so it gets /tmp; the walk itself gets
# the TMPDIR it was given (whose path may hold blanks).
tests_tmp=${TMPDIR:-/tmp}
TMPDIR=/tmp exec "$1" -a -s "-screen 0 1280x800x24" env TMPDIR="$tests_tmp" "$2"

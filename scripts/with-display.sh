#!/usr/bin/env bash
# Runs a command with a virtual X display of its own. The server must not reset when its last
# client leaves (-noreset): a reset drops a connection that another test process is opening at
# that moment, which fails it with "unable to open display" or, at Xlib's next write, SIGPIPE.
set -euo pipefail
exec xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" "$@"

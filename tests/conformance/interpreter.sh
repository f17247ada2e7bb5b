#!/bin/sh
# Stand-in for the command interpreter: records each command line it is given, one
# argument a line, then runs the case's editor.sh (if any) with the same arguments,
# in the run's directory, and ends with its status.
printf '%s\n' "$@" >>"$EDITOR_LOG"
printf -- '--\n' >>"$EDITOR_LOG"
if [ -f "$CASE_DIR/editor.sh" ]; then
    . "$CASE_DIR/editor.sh"
fi
exit 0

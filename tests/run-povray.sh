#!/bin/sh
# Runs POV-Ray on a scene with a private HOME (the current directory). Under
# heavy load POV-Ray can give up while starting its worker threads, which says
# nothing about the scene: one render thread, and a retry in that case.
for try in 1 2 3; do
    out=$(HOME="$PWD" povray +WT1 "$@" 2>&1)
    rc=$?
    case "$out" in
    *"Timed out waiting for worker thread startup"*) sleep 1 ;;
    *) break ;;
    esac
done
printf '%s\n' "$out"
exit $rc

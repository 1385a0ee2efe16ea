#!/bin/sh
# A thumbnail child that reports a path, a digest of no job, a digest twice and one of the batch.
cat >/dev/null
printf '../x\naaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\n0123456789abcdef0123456789abcdef\n0123456789abcdef0123456789abcdef\n'

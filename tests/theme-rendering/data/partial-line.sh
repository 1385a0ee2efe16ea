#!/bin/sh
# A thumbnail child that reports one whole line and ends on a partial one.
cat >/dev/null
printf '0123456789abcdef0123456789abcdef\nfedcba9876543210fedcba9876543210'

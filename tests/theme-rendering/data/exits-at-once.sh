#!/bin/sh
# A thumbnail child that is gone before its batch is written.
exit 0

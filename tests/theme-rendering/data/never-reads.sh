#!/bin/sh
# A thumbnail child that never reads its batch and never ends on its own.
exec sleep 60

#!/bin/sh
# Runs a program under valgrind memcheck. Any error it finds, a leak
# included, makes the program exit 99, so the test that ran it fails; the C
# library's own leaks are suppressed (valgrind.supp).
exec valgrind -q --error-exitcode=99 --leak-check=full \
  --suppressions="$(dirname "$0")/valgrind.supp" \
  --show-leak-kinds=definite,indirect --errors-for-leak-kinds=definite,indirect \
  --track-origins=yes "$@"

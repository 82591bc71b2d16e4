#!/bin/sh
# Qt 6.4's moc cannot parse libstdc++'s C++20 headers (<concepts>, pulled in by
# coroutine code). CMake hands moc the compiler's own include folders; without
# them moc skips the standard headers, which it does not need.
moc="$1"; shift
for arg do
  shift
  case "$arg" in
    -I/usr/include/c++/*|-I/usr/include/*-linux-gnu/c++/*|-I/usr/lib/gcc/*) ;;
    *) set -- "$@" "$arg" ;;
  esac
done
exec "$moc" "$@"

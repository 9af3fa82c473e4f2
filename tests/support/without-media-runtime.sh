#!/bin/sh
# Runs a command as on a machine without Intel's media runtime: in a mount namespace of its
# own, every runtime library the oneVPL dispatcher loads for the hardware decoder reads as an
# empty file, so opening a session fails as it does where none is installed. The dispatcher
# looks for them by name and at fixed paths, so no search-path variable can hide them.
#   usage: without-media-runtime.sh COMMAND [ARGS...]
# Exits 77 (a skipped test) when no mount namespace can be made here (not root, or a
# sandbox that forbids it).
set -eu
unshare --mount --propagation private true 2>/dev/null || exit 77
exec unshare --mount --propagation private sh -c '
  names="libmfxhw64.so.1 libmfx-gen.so.1.2 libvplswref64.so.1"
  for name in $names; do
    for path in $(ldconfig -p | awk -v n="$name" "\$1 == n { print \$NF }") \
                /usr/lib/x86_64-linux-gnu/$name /lib/x86_64-linux-gnu/$name /usr/lib/$name /usr/local/lib/$name; do
      if [ -e "$path" ]; then
        mount --bind /dev/null "$(readlink -f "$path")" || exit 77
      fi
    done
  done
  exec "$@"' without-media-runtime "$@"

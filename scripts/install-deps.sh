#!/usr/bin/env bash
# install-deps.sh: installs every build and test dependency of kx.oriel on Debian 12
# (bookworm, x86-64), as root, without questions. Running it again changes nothing.
#
#   usage: install-deps.sh [DEST]
#     DEST   where ONNX Runtime goes (default: $KX_DEPS_DIR, else third_party/ beside scripts/)
#
# What it does:
#  1. apt-get installs the Debian packages below (only when one is missing).
#  2. Puts ONNX Runtime in DEST/onnxruntime:
#       lib/libonnxruntime.so.1  from the npm package onnxruntime-node (npm pack + tar:
#                                no node_modules, no install scripts)
#       include/*.h              the C/C++ headers from Debian trixie's libonnxruntime-dev,
#                                downloaded with a throw-away apt state and unpacked,
#                                never installed
#     It is skipped when DEST/onnxruntime/STAMP names the pinned versions.
# Environment: DEBIAN_MIRROR, the Debian archive to fetch trixie's index from (default: the
# archive that the configured bookworm sources use).
set -euo pipefail

ORT_VERSION=1.30.0                                   # npm onnxruntime-node
ORT_NPM_SHA1=8d4c4a75f31088ec846f08cccb62f3272a7bf44a # its tarball (npm's dist.shasum)
ORT_HDR_PKG=libonnxruntime-dev
ORT_HDR_VERSION=1.21.0+dfsg-1                        # in trixie; header API version 21

APT_PACKAGES=(
  build-essential cmake ninja-build pkg-config ca-certificates
  libopencv-dev libtbb-dev libeigen3-dev libspdlog-dev libfmt-dev nlohmann-json3-dev
  libmsgsl-dev libssl-dev libvpl-dev ocl-icd-opencl-dev opencl-headers pocl-opencl-icd
  libgtest-dev libgmock-dev libbenchmark-dev python3-onnx python3-numpy
  libmfx1  # Intel's media runtime, which the oneVPL dispatcher opens for the JPEG decoder
  clang-15 llvm-15  # libFuzzer and its sanitizers for the fuzz targets
)
command -v npm >/dev/null 2>&1 || APT_PACKAGES+=(npm)

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
DEST=$(realpath -m -- "${1:-${KX_DEPS_DIR:-$ROOT/third_party}}")
SUDO=; [[ $(id -u) -eq 0 ]] || SUDO=sudo
log() { printf '[install-deps] %s\n' "$*"; }
t0=$SECONDS

# ---- 1. Debian packages ---------------------------------------------------------------
missing=()
for p in "${APT_PACKAGES[@]}"; do
  [[ $(dpkg-query -W -f='${db:Status-Abbrev}' "$p" 2>/dev/null) == ii* ]] || missing+=("$p")
done
if ((${#missing[@]})); then
  log "apt: installing ${missing[*]}"
  APT=($SUDO env DEBIAN_FRONTEND=noninteractive apt-get -y -q -o DPkg::Lock::Timeout=600)
  "${APT[@]}" update
  # --no-upgrade: packages already present are left alone; --no-install-recommends
  # saves about 500 MB (GTK, Qt, VA drivers, Java bindings) that nothing here needs.
  "${APT[@]}" install --no-install-recommends --no-upgrade "${missing[@]}"
  log "apt: done in $((SECONDS - t0)) s"
else
  log "apt: all ${#APT_PACKAGES[@]} packages already installed"
fi

# ---- 2. ONNX Runtime -------------------------------------------------------------------
ORT_DIR=$DEST/onnxruntime
want="onnxruntime-node@$ORT_VERSION"
if [[ -f $ORT_DIR/STAMP && $(head -n1 "$ORT_DIR/STAMP") == "$want" &&
      -f $ORT_DIR/lib/libonnxruntime.so.1 && -f $ORT_DIR/include/onnxruntime_cxx_api.h ]]; then
  log "onnxruntime: $ORT_DIR is up to date ($(tr '\n' ' ' < "$ORT_DIR/STAMP"))"
else
  t1=$SECONDS
  mkdir -p "$DEST"
  tmp=$(mktemp -d "$DEST/.onnxruntime.tmp.XXXXXX")
  trap 'rm -rf "$tmp"' EXIT
  new=$tmp/onnxruntime
  mkdir -p "$new/lib" "$new/include"

  log "onnxruntime: npm pack $want"
  (cd "$tmp" && npm_config_update_notifier=false npm pack "$want" --loglevel=error >/dev/null)
  tgz=$tmp/onnxruntime-node-$ORT_VERSION.tgz
  echo "$ORT_NPM_SHA1  $tgz" | sha1sum -c --quiet -
  # -m: stamp the files with the extraction time (npm stores 1985-10-26 in its tarballs,
  # which would hide a changed library from timestamp-based copy steps)
  tar -m -xzf "$tgz" -C "$tmp" package/bin/napi-v6/linux/x64/libonnxruntime.so.1 package/package.json
  mv "$tmp/package/bin/napi-v6/linux/x64/libonnxruntime.so.1" "$new/lib/"
  mv "$tmp/package/package.json" "$new/npm-package.json"
  ln -s libonnxruntime.so.1 "$new/lib/libonnxruntime.so"
  rm -rf "$tgz" "$tmp/package"

  log "onnxruntime: headers from trixie's $ORT_HDR_PKG"
  for f in 'Release: bookworm' 'Codename: bookworm'; do   # suite named in sources, or in Release
    : "${DEBIAN_MIRROR:=$(apt-get indextargets --format '$(REPO_URI)' "$f" 'Identifier: Packages' | head -n1)}"
  done
  [[ -n $DEBIAN_MIRROR ]] || { log "ERROR: no bookworm archive in the apt sources; set DEBIAN_MIRROR"; exit 1; }
  a=$tmp/apt
  mkdir -p "$a/lists/partial" "$a/cache/archives/partial" "$a/parts"
  echo "deb [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $DEBIAN_MIRROR trixie main" \
    > "$a/sources.list"
  AO=(-q -o Dir::Etc::SourceList="$a/sources.list" -o Dir::Etc::SourceParts="$a/parts"
      -o Dir::State::Lists="$a/lists" -o Dir::Cache="$a/cache" -o Acquire::Languages=none
      -o APT::Sandbox::User=root)
  apt-get "${AO[@]}" update >/dev/null
  # apt checks the .deb against trixie's signed index. When trixie has moved past the
  # pinned version, take its current one (the C API only grows; the STAMP records it).
  (cd "$tmp" && { apt-get "${AO[@]}" download "$ORT_HDR_PKG=$ORT_HDR_VERSION" 2>/dev/null ||
                  { log "WARNING: $ORT_HDR_PKG=$ORT_HDR_VERSION gone from trixie; taking its current version";
                    apt-get "${AO[@]}" download "$ORT_HDR_PKG"; }; })
  deb=$(ls "$tmp"/${ORT_HDR_PKG}_*.deb)
  mkdir "$tmp/deb"
  dpkg-deb --fsys-tarfile "$deb" |
    tar -x -C "$tmp/deb" ./usr/include/onnxruntime ./usr/share/doc/$ORT_HDR_PKG/copyright
  cp -r "$tmp/deb/usr/include/onnxruntime/." "$new/include/"
  cp "$tmp/deb/usr/share/doc/$ORT_HDR_PKG/copyright" "$new/COPYRIGHT"
  api=$(sed -n 's/^#define ORT_API_VERSION \([0-9]*\).*/\1/p' "$new/include/onnxruntime_c_api.h")
  printf '%s\nheaders: %s (ORT_API_VERSION %s)\n' "$want" "$(basename "$deb")" "$api" > "$new/STAMP"

  rm -rf "$ORT_DIR"
  mv "$new" "$ORT_DIR"
  rm -rf "$tmp"
  trap - EXIT
  log "onnxruntime: installed in $ORT_DIR in $((SECONDS - t1)) s"
fi

# ---- 3. quick checks -------------------------------------------------------------------
/usr/bin/python3 -c 'import onnx, numpy' ||
  { log "ERROR: /usr/bin/python3 cannot import onnx"; exit 1; }
log "done in $((SECONDS - t0)) s; ONNX Runtime in $ORT_DIR"

#!/usr/bin/env bash
# Installs everything the build, the tests and the benchmarks need on a Debian
# machine: the 32-bit x86 toolchain and the i386 libraries. Idempotent: when
# every package is present it prints nothing and returns at once.
set -euo pipefail

NATIVE_PKGS=(
  g++-multilib cmake ninja-build ccache pkg-config googletest
  python3-cryptography-vectors ca-certificates openssl
  libjpeg-turbo-progs imagemagick qemu-user-static tzdata
)
I386_PKGS=(
  zlib1g-dev libbenchmark-dev libgc-dev liblua5.4-dev
  libssl-dev libjpeg62-turbo-dev libpng-dev libgif-dev libsqlite3-dev
  libsdl2-dev libcairo2-dev
)

SUDO=""
if [ "$(id -u)" != 0 ]; then SUDO="sudo"; fi

if ! dpkg --print-foreign-architectures | grep -qx i386; then
  $SUDO dpkg --add-architecture i386
  NEED_UPDATE=1
fi

missing=()
for p in "${NATIVE_PKGS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
for p in "${I386_PKGS[@]}"; do
  dpkg-query -W -f='${Status}' "$p:i386" 2>/dev/null | grep -q "install ok installed" || missing+=("$p:i386")
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq >/dev/null
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# Some virtual machines run no 32-bit x86 code natively (the kernel answers
# "Exec format error"). There, 32-bit programs run through the qemu user-mode
# emulator, registered with binfmt_misc so that every build step and test can
# start them directly.
probe_dir=$(mktemp -d)
trap 'rm -rf "$probe_dir"' EXIT
printf 'int main(void){return 0;}\n' > "$probe_dir/p.c"
gcc -m32 -static -o "$probe_dir/p" "$probe_dir/p.c"
if ! "$probe_dir/p" 2>/dev/null; then
  if [ ! -e /proc/sys/fs/binfmt_misc/register ]; then
    $SUDO mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc
  fi
  if [ ! -e /proc/sys/fs/binfmt_misc/qemu-i386 ]; then
    echo ':qemu-i386:M::\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00:\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff:/usr/bin/qemu-i386-static:F' \
      | $SUDO tee /proc/sys/fs/binfmt_misc/register >/dev/null
  fi
  "$probe_dir/p" || { echo "setup: cannot run 32-bit x86 programs on this machine" >&2; exit 1; }
fi

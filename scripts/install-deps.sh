#!/usr/bin/env bash
# Installs, from Debian, what the build and the tests need; skips what is there.
set -euo pipefail
pkgs=(cmake g++ make libgtest-dev libgmock-dev python3 tmux lhasa jlha-utils cbmconvert cc1541
      libarchive-tools clang libclang-rt-14-dev valgrind hyperfine time
      mandoc lintian man-db groff-base dpkg-dev file clang-format gettext
      bash-completion openssh-server parallel rsync nlohmann-json3-dev
      liblhasa-dev pkg-config)
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "missing packages (run as root to install): ${missing[*]}" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq "${missing[@]}"
fi

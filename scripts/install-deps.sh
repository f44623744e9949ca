#!/usr/bin/env bash
# Installs what ZARNlib needs to build and test, from Debian's packages.
# Idempotent and non-interactive: packages already present are left alone,
# and the package lists are refreshed once, only when something is missing.
set -euo pipefail

packages=(
  build-essential cmake pkg-config git binutils clang-format
  ccache                 # scripts/test.sh compiles through it, so a second run rebuilds only changes
  lintian                # judges the Debian packages in tests/install/check_deb.sh
  clang libclang-rt-14-dev  # the libFuzzer targets of tests/fuzz (scripts/fuzz.sh)
  qtbase5-dev            # Qt 5.15 Core (Network only for tests)
  libcurl4-openssl-dev   # the library's HTTPS transport (libcurl on OpenSSL)
  libssl-dev openssl     # OpenSSL 3 and the command used by tests and the demo
  jq                     # reads the stand-in server's data file in scripts/demo.sh
  libsecret-1-dev        # Secret Service credential store
  libcpp-httplib-dev     # HTTP(S) for the stand-in server
  googletest libgtest-dev libgmock-dev
  gnome-keyring dbus dbus-daemon  # a real Secret Service for the keyring tests
  libsecret-tools        # secret-tool, to touch the keyring from outside in tests
  # The Python package (python/): installed with pip offline into a fresh venv
  # (python3-venv; its own build backend needs no setuptools or wheel) and
  # tested with pytest.
  python3 python3-pip python3-venv python3-setuptools python3-wheel python3-pytest
  dpkg-dev               # dpkg-shlibdeps: the dependencies of the Debian package (cpack)
  groff-base             # renders and checks the zarn(1) manual page in a test
  iproute2               # ss: a test reads the stand-in's listen queue lengths
  zsh                    # loads the zarn zsh completion in a test
  locales                # the de_DE source the host state test builds its locale from
  libp11-kit-dev         # p11-kit/pkcs11.h, the PKCS#11 header the module (pkcs11/) is built on
  # Real clients of the PKCS#11 module in tests/pkcs11 (missing ones are skipped):
  opensc                 # pkcs11-tool
  gnutls-bin             # p11tool --test-sign
  libengine-pkcs11-openssl  # the libp11 engine: openssl -engine pkcs11, sbsign, osslsigncode
  osslsigncode           # Authenticode signing and verification of a PE file
  sbsigntool             # sbsign and sbverify (UEFI images)
  systemd-boot-efi       # systemd-bootx64.efi, the PE file the signing tools sign
  python3-pykcs11        # PyKCS11, for exact return codes from Python (Debian's python3)
  nginx-light            # a real TLS-terminating reverse proxy (HTTP/2, keep-alive limits)
                         # in front of the stand-in server in tests/resilience
  openjdk-17-jdk-headless  # jarsigner through Java 17's SunPKCS11 (PKCS#1 and RSASSA-PSS)
  libnss3-tools          # certutil and modutil: NSS lists the token's certificates
  p11-kit                # p11-kit list-modules: what a registered module costs every program
  gnupg gnupg-pkcs11-scd # GnuPG signing with the token's key as a smartcard
  linux-kbuild-6.1       # the kernel's sign-file, which signs modules through the OpenSSL provider (tests/provider)
)

missing=()
for p in "${packages[@]}"; do
  # Captured, then matched: under pipefail a grep -q at the end of a pipe can fail on SIGPIPE.
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  if [ "$status" != "install ok installed" ]; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: everything is installed"
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"

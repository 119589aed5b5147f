#!/usr/bin/env bash
# The update check's certificate verification, black-box. In a private mount namespace the
# system's CA bundle (the file libcurl reads by default; the framework sets no CA option of its
# own) is replaced by a CA made here, and a name of our own points at loopback. openssl's TLS
# server then answers the version request with certificates of every kind; only one from that CA,
# valid now, for the name or the address asked, may give the version.
#
#   tests/tls/tls-verification.sh <fetch program>
#
# Exit 77 (skipped) without root or without mount namespaces.
set -uo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

if [ "${1:-}" != "--inside" ]; then
    fetch=${1:?usage: tls-verification.sh <fetch program>}
    if [ "$(id -u)" != 0 ]; then
        echo "skipped: a private mount namespace needs root"
        exit 77
    fi
    if ! command -v unshare >/dev/null || ! unshare -m --propagation private true 2>/dev/null; then
        echo "skipped: unshare -m is not available here"
        exit 77
    fi
    for tool in openssl curl python3; do
        command -v "$tool" >/dev/null || { echo "skipped: $tool is missing"; exit 77; }
    done
    exec unshare -m --propagation private "$here/tls-verification.sh" --inside "$fetch"
fi

fetch=$2
name=updates.meraxtor.test
version=0.9.0
request=/api/version.php?product=Meraxtor

# libcurl's built-in bundle, as its build reports it; Debian's place when the tool is absent.
bundle=$(curl-config --ca 2>/dev/null || true)
bundle=${bundle:-/etc/ssl/certs/ca-certificates.crt}
[ -f "$bundle" ] || { echo "no CA bundle at $bundle"; exit 1; }

scratch=$(mktemp -d)
server_pid=
stop_server() {
    [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
}
cleanup() {
    stop_server
    rm -rf "$scratch"
}
trap cleanup EXIT
cd "$scratch" || exit 1

quiet() {
    "$@" >>"$scratch/openssl.log" 2>&1 || { echo "failed: $*"; cat "$scratch/openssl.log"; exit 1; }
}

# One configuration for every certificate: CAs, leaves (subjectAltName from the environment) and
# a small CA database, so that a certificate can be dated in the past.
cat >openssl.cnf <<EOF
[req]
distinguished_name = dn
prompt = no
[dn]
CN = unused
[ca_ext]
basicConstraints = critical,CA:TRUE
keyUsage = critical,keyCertSign,cRLSign
subjectKeyIdentifier = hash
[leaf_ext]
basicConstraints = CA:FALSE
keyUsage = critical,digitalSignature
extendedKeyUsage = serverAuth
subjectAltName = \$ENV::SAN
subjectKeyIdentifier = hash
[ca]
default_ca = signing
[signing]
database = \$ENV::CADIR/index.txt
new_certs_dir = \$ENV::CADIR
serial = \$ENV::CADIR/serial
certificate = \$ENV::CADIR/ca.pem
private_key = \$ENV::CADIR/ca.key
default_md = sha256
policy = any
unique_subject = no
copy_extensions = none
[any]
commonName = supplied
EOF
# Read by the configuration when a command does not set them itself.
export SAN=DNS:unused CADIR=$scratch

newkey() { quiet openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:prime256v1 -out "$1"; }

make_ca() { # folder, common name
    mkdir -p "$1"
    : >"$1/index.txt"
    echo 1000 >"$1/serial"
    newkey "$1/ca.key"
    quiet openssl req -x509 -config openssl.cnf -extensions ca_ext -key "$1/ca.key" -out "$1/ca.pem" \
        -days 3 -subj "/CN=$2"
}

leaf() { # output name, CA folder, common name, subjectAltName, [openssl ca date options...]
    local out=$1 ca=$2 cn=$3
    export SAN=$4
    shift 4
    newkey "$out.key"
    quiet openssl req -new -config openssl.cnf -key "$out.key" -out "$out.csr" -subj "/CN=$cn"
    CADIR=$ca quiet openssl ca -config openssl.cnf -batch -notext -extensions leaf_ext -in "$out.csr" \
        -out "$out.pem" "$@"
}

make_ca trusted "Meraxtor Test CA"
make_ca stranger "Another Test CA"
leaf good trusted "$name" "DNS:$name,IP:127.0.0.1" -days 2
leaf othername trusted other.meraxtor.test "DNS:other.meraxtor.test,IP:127.0.0.2" -days 2
leaf expired trusted "$name" "DNS:$name,IP:127.0.0.1" -startdate 20200101000000Z -enddate 20200201000000Z
leaf foreign stranger "$name" "DNS:$name,IP:127.0.0.1" -days 2
newkey selfsigned.key
SAN="DNS:$name,IP:127.0.0.1" quiet openssl req -x509 -config openssl.cnf -extensions leaf_ext \
    -key selfsigned.key -out selfsigned.pem -days 2 -subj "/CN=$name"

# This namespace trusts the test CA alone, and resolves the server's name to loopback.
cp trusted/ca.pem bundle.pem
printf '127.0.0.1 localhost\n::1 localhost\n127.0.0.1 %s\n' "$name" >hosts
mount --bind bundle.pem "$bundle" || { echo "could not replace $bundle"; exit 1; }
mount --bind hosts /etc/hosts || { echo "could not replace /etc/hosts"; exit 1; }

# What openssl's -WWW mode serves: the request path as a file below the current folder.
mkdir -p www/api
printf '{"version":"%s"}' "$version" >"www/api/version.php?product=Meraxtor"

port=
start_server() { # certificate name
    stop_server
    port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
    (cd www && exec openssl s_server -quiet -accept "127.0.0.1:$port" -cert "../$1.pem" -key "../$1.key" -WWW) \
        >"server-$1.log" 2>&1 &
    server_pid=$!
    # Ready once it answers the request properly (certificate checks off for this control only).
    for _ in $(seq 100); do
        answer=$(curl -sk --max-time 2 "https://127.0.0.1:$port$request" 2>/dev/null || true)
        [ "$answer" = "{\"version\":\"$version\"}" ] && return 0
        sleep 0.05
    done
    echo "the server with $1.pem did not answer: $(cat "server-$1.log")"
    exit 1
}

failures=0
# The fetch program must end normally (status 0) and print exactly one line, the version or
# nothing: a program that crashes or fails when it gets no version prints nothing either, and
# must not pass for one that refused the certificate.
check() { # description, certificate name, host to ask, expected version ("" for none)
    start_server "$2"
    local status=0 got
    "$fetch" "https://$3:$port$request" >"$scratch/fetch.out" 2>"$scratch/fetch.err" || status=$?
    got=$(od -An -c "$scratch/fetch.out" | tr -s ' \n' ' ')
    if [ "$status" -eq 0 ] && cmp -s "$scratch/fetch.out" <(printf '%s\n' "$4"); then
        printf 'ok   %-58s -> "%s"\n' "$1" "$4"
    else
        printf 'FAIL %-58s -> status %s, output [%s], expected status 0 and "%s"\n' "$1" "$status" "$got" "$4"
        sed 's/^/     stderr: /' "$scratch/fetch.err" | head -20
        failures=$((failures + 1))
    fi
}

echo "CA bundle replaced: $bundle"
check "a certificate from the trusted CA, asked by name" good "$name" "$version"
check "the same certificate, asked by its IP address" good 127.0.0.1 "$version"
check "a certificate from the trusted CA for another name" othername "$name" ""
check "the same certificate, asked by an address it does not name" othername 127.0.0.1 ""
check "an expired certificate from the trusted CA" expired "$name" ""
check "a certificate from another CA" foreign "$name" ""
check "a self-signed certificate" selfsigned "$name" ""

[ "$failures" -eq 0 ] || { echo "$failures case(s) failed"; exit 1; }
echo "all cases passed"

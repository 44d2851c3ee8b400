#!/bin/sh
# Makes the document-verification fixtures of docverify_test.cpp with the
# openssl command line: self-signed signer certificates (RSA, DSA, and an RSA
# one that expired in 2011) and their raw signatures over data.bin.
set -e
cd "$(dirname "$0")"
T=$(mktemp -d)
trap 'rm -rf "$T"' EXIT
printf 'Application package manifest: signed bytes of the document\n' > data.bin

# RSA signer, SHA-256.
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$T/rsa.key" -out "$T/rsa.pem" -days 7300 \
  -subj "/CN=Document Signer RSA/O=Tessary Test" -sha256 2>/dev/null
openssl x509 -in "$T/rsa.pem" -outform DER -out rsa-signer.der
openssl dgst -sha256 -sign "$T/rsa.key" -out data.rsa.sig data.bin

# DSA signer (1024-bit, SHA-1, as DSA signatures of the format are).
openssl dsaparam -out "$T/dsaparam.pem" 1024 2>/dev/null
openssl gendsa -out "$T/dsa.key" "$T/dsaparam.pem" 2>/dev/null
openssl req -x509 -new -key "$T/dsa.key" -out "$T/dsa.pem" -days 7300 \
  -subj "/CN=Document Signer DSA/O=Tessary Test" -sha1 2>/dev/null
openssl x509 -in "$T/dsa.pem" -outform DER -out dsa-signer.der
openssl dgst -sha1 -sign "$T/dsa.key" -out data.dsa.sig data.bin

# RSA signer whose certificate was valid in 2010 only.
mkdir -p "$T/ca"
: > "$T/ca/index.txt"
cat > "$T/ca.cnf" <<CNF
[ ca ]
default_ca = old
[ old ]
dir = $T/ca
database = \$dir/index.txt
new_certs_dir = \$dir
serial = \$dir/serial
default_md = sha256
policy = anything
x509_extensions = ext
[ anything ]
commonName = supplied
organizationName = optional
[ ext ]
basicConstraints = CA:true
CNF
echo 01 > "$T/ca/serial"
openssl req -new -newkey rsa:2048 -nodes -keyout "$T/old.key" -out "$T/old.csr" \
  -subj "/CN=Expired Document Signer/O=Tessary Test" 2>/dev/null
openssl ca -batch -config "$T/ca.cnf" -selfsign -keyfile "$T/old.key" -in "$T/old.csr" \
  -startdate 20100101000000Z -enddate 20110101000000Z -outdir "$T/ca" -out "$T/old.pem" 2>/dev/null
openssl x509 -in "$T/old.pem" -outform DER -out expired-signer.der
openssl dgst -sha256 -sign "$T/old.key" -out data.expired.sig data.bin

# Certificates under the restricted policy 1.2.840.114021.1 (SHA-1 with a
# 2048-bit key meets its algorithm rule; SHA-256, or a 768-bit key, does not).
policy_cert() {
  openssl req -x509 -newkey "rsa:$2" -nodes -keyout "$T/p.key" -out "$T/p.pem" -days 7300 \
    -subj "/CN=Restricted Policy Signer/O=Tessary Test" "-$3" \
    -addext "certificatePolicies=1.3.6.1.4.1.99999.7,1.2.840.114021.1" 2>/dev/null
  openssl x509 -in "$T/p.pem" -outform DER -out "$1"
}
policy_cert policy-sha1.der 2048 sha1
policy_cert policy-sha256.der 2048 sha256
policy_cert policy-sha1-768.der 768 sha1
openssl dgst -sha256 -sign "$T/p.key" -out data.policy-768.sig data.bin

# A CA under the restricted policy that breaks its rule (SHA-256), and two
# signers it issued: one under the policy (meeting the rule), one without it.
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$T/ca.key" -out "$T/ca.pem" -days 7300 \
  -subj "/CN=Restricted Policy CA/O=Tessary Test" -sha256 \
  -addext "certificatePolicies=1.2.840.114021.1" 2>/dev/null
openssl x509 -in "$T/ca.pem" -outform DER -out policy-ca.der
issued() {
  openssl req -new -newkey rsa:2048 -nodes -keyout "$T/$1.key" -out "$T/$1.csr" \
    -subj "/CN=$2/O=Tessary Test" 2>/dev/null
  printf '%s\n' "$3" > "$T/$1.ext"
  openssl x509 -req -in "$T/$1.csr" -CA "$T/ca.pem" -CAkey "$T/ca.key" -set_serial "$4" -days 7300 -sha1 \
    -extfile "$T/$1.ext" -out "$T/$1.pem" 2>/dev/null
  openssl x509 -in "$T/$1.pem" -outform DER -out "$1.der"
  openssl dgst -sha256 -sign "$T/$1.key" -out "data.$1.sig" data.bin
}
issued ca-signer-policy "Signer Under Policy" "certificatePolicies=1.2.840.114021.1" 11
issued ca-signer-plain "Signer Without Policy" "keyUsage=digitalSignature" 12

# A DSA signer whose key carries no domain parameters (cut from the
# certificate after its issuer signed it, so that certificate's own signature
# no longer verifies); the parameters are its issuer's, signed dsaWithSHA1 so
# that the two chain by name.
openssl dsaparam -out "$T/p2.pem" 1024 2>/dev/null
openssl gendsa -out "$T/droot.key" "$T/p2.pem" 2>/dev/null
openssl gendsa -out "$T/dend.key" "$T/p2.pem" 2>/dev/null
openssl req -x509 -new -key "$T/droot.key" -out "$T/droot.pem" -days 7300 -sha1 \
  -subj "/CN=DSA Parameter Root/O=Tessary Test" 2>/dev/null
openssl x509 -in "$T/droot.pem" -outform DER -out dsa-param-root.der
openssl req -new -key "$T/dend.key" -out "$T/dend.csr" -subj "/CN=DSA Bare Signer/O=Tessary Test" 2>/dev/null
openssl x509 -req -in "$T/dend.csr" -CA "$T/droot.pem" -CAkey "$T/droot.key" -set_serial 21 -days 7300 -sha1 \
  -out "$T/dend.pem" 2>/dev/null
openssl x509 -in "$T/dend.pem" -outform DER -out "$T/dend.der"
python3 - "$T/dend.der" dsa-bare-signer.der <<'PY'
import sys
def tlv(b, i):
    tag, n = b[i], b[i + 1]
    i += 2
    if n & 0x80:
        k = n & 0x7f
        n = int.from_bytes(b[i:i + k], "big")
        i += k
    return tag, b[i:i + n], i + n
def kids(c):
    out, i = [], 0
    while i < len(c):
        t, v, i = tlv(c, i)
        out.append((t, v))
    return out
def enc(t, v):
    n = len(v)
    if n < 0x80:
        return bytes([t, n]) + v
    k = (n.bit_length() + 7) // 8
    return bytes([t, 0x80 | k]) + n.to_bytes(k, "big") + v
def content(parts):
    return b"".join(enc(t, v) for t, v in parts)
der = open(sys.argv[1], "rb").read()
cert = kids(tlv(der, 0)[1])
tbs = kids(cert[0][1])
for k, (t, v) in enumerate(tbs):
    inner = kids(v) if t == 0x30 else []
    if len(inner) == 2 and inner[0][0] == 0x30 and inner[1][0] == 0x03:
        algorithm = kids(inner[0][1])[:1]
        tbs[k] = (0x30, content([(0x30, content(algorithm)), inner[1]]))
cert[0] = (0x30, content(tbs))
open(sys.argv[2], "wb").write(enc(0x30, content(cert)))
PY
openssl dgst -sha1 -sign "$T/dend.key" -out data.dsa-bare.sig data.bin

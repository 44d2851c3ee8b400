#!/bin/sh
# Makes the CMS fixtures of cms_test.cpp with the openssl command line.
set -e
cd "$(dirname "$0")"
PKITS=/usr/lib/python3/dist-packages/cryptography_vectors/x509/PKITS_data
openssl req -x509 -newkey rsa:2048 -nodes -keyout signer.key -out signer.pem -days 3650 \
  -subj "/CN=CMS Signer/O=Acme" -sha256 2>/dev/null
openssl x509 -in signer.pem -outform DER -out signer.der
printf 'hello, signed world\n' > content.txt
# Signed attributes (content type, message digest, signing time), content inside.
openssl cms -sign -in content.txt -signer signer.pem -inkey signer.key -binary -nodetach -outform DER \
  -md sha256 -out attached.p7
# No signed attributes: the signature is over the content itself.
openssl cms -sign -in content.txt -signer signer.pem -inkey signer.key -binary -nodetach -noattr \
  -outform DER -md sha256 -out noattr.p7
# Detached content, SHA-1.
openssl cms -sign -in content.txt -signer signer.pem -inkey signer.key -binary -outform DER \
  -md sha1 -out detached.p7
# A SignedData carrying one CRL and no signers.
openssl crl2pkcs7 -inform DER -in $PKITS/crls/TrustAnchorRootCRL.crl -outform DER -out crl2pkcs7.p7
rm -f signer.key

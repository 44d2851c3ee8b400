#!/usr/bin/env python3
"""Makes the certificates and signatures of the verification-services tests.

Run from this folder; the outputs are committed, so the tests need neither
this script nor its library."""
import datetime

from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import dsa, padding, rsa
from cryptography.x509.oid import NameOID

NOW = datetime.datetime(2020, 1, 1)
LATER = datetime.datetime(2040, 1, 1)


def name(cn):
    return x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, cn)])


def rsa_key():
    return rsa.generate_private_key(public_exponent=65537, key_size=1024)


def cert(subject, subject_key, issuer, issuer_key, serial, ski=True, aki=None, algorithm=hashes.SHA256(), extra=()):
    b = (x509.CertificateBuilder().subject_name(name(subject)).issuer_name(name(issuer))
         .public_key(subject_key.public_key()).serial_number(serial)
         .not_valid_before(NOW).not_valid_after(LATER))
    if ski:
        b = b.add_extension(x509.SubjectKeyIdentifier.from_public_key(subject_key.public_key()), False)
    if aki is not None:
        b = b.add_extension(x509.AuthorityKeyIdentifier(aki, None, None), False)
    for e in extra:
        b = b.add_extension(e, False)
    return b.sign(issuer_key, algorithm)


def validity_model(arc):
    """The validity-model extension naming model 1.3.6.1.4.1.8301.3.5.<arc>."""
    model = bytes.fromhex("060a2b06010401c06d0305") + bytes([arc])
    value = bytes([0x30, len(model)]) + model
    return x509.UnrecognizedExtension(x509.ObjectIdentifier("1.3.6.1.4.1.8301.3.5"), value)


def der(c):
    return c.public_bytes(serialization.Encoding.DER)


def key_id(k):
    return x509.SubjectKeyIdentifier.from_public_key(k.public_key()).digest


# --- a tiny DER editor ---
def read_tlv(b, i):
    tag = b[i]
    n = b[i + 1]
    j = i + 2
    if n & 0x80:
        count = n & 0x7F
        n = int.from_bytes(b[j:j + count], "big")
        j += count
    return tag, b[j:j + n], j + n


def tlv(tag, content):
    n = len(content)
    if n < 0x80:
        length = bytes([n])
    else:
        body = n.to_bytes((n.bit_length() + 7) // 8, "big")
        length = bytes([0x80 | len(body)]) + body
    return bytes([tag]) + length + content


def children(content):
    out, i = [], 0
    while i < len(content):
        tag, body, nxt = read_tlv(content, i)
        out.append((tag, body))
        i = nxt
    return out


def rebuild(items):
    return b"".join(tlv(t, c) for t, c in items)


def with_signature_algorithm(cert_der, oid_der):
    """The certificate with both of its signature algorithm fields replaced."""
    _, content, _ = read_tlv(cert_der, 0)
    parts = children(content)
    parts[1] = (0x30, oid_der)
    tbs = children(parts[0][1])
    first = 1 if tbs[0][0] == 0xA0 else 0
    tbs[first + 1] = (0x30, oid_der)
    parts[0] = (0x30, rebuild(tbs))
    return tlv(0x30, rebuild(parts))


def without_key_parameters(cert_der):
    """The certificate with the AlgorithmIdentifier of its key cut to the OID."""
    _, content, _ = read_tlv(cert_der, 0)
    parts = children(content)
    tbs = children(parts[0][1])
    for k, (t, c) in enumerate(tbs):
        if t != 0x30:
            continue
        inner = children(c)
        if len(inner) == 2 and inner[1][0] == 0x03 and inner[0][0] == 0x30:
            alg = children(inner[0][1])
            inner[0] = (0x30, rebuild(alg[:1]))
            tbs[k] = (0x30, rebuild(inner))
    parts[0] = (0x30, rebuild(tbs))
    return tlv(0x30, rebuild(parts))


root_key, inter_key, end_key, other_key = rsa_key(), rsa_key(), rsa_key(), rsa_key()
root = cert("Test Root", root_key, "Test Root", root_key, 0x01A2)
inter = cert("Test Inter", inter_key, "Test Root", root_key, 2, aki=key_id(root_key))
end = cert("Test End", end_key, "Test Inter", inter_key, 3, aki=key_id(inter_key))
end_no_aki = cert("Test End", end_key, "Test Inter", inter_key, 4, ski=False)
end_wrong_aki = cert("Test End", end_key, "Test Inter", inter_key, 5, aki=b"\x01" * 20)
end_other_name = cert("Test End", end_key, "Elsewhere", inter_key, 6, aki=key_id(inter_key))
imposter = cert("Test Inter", other_key, "Test Inter", other_key, 7)
# dsaWithSHA1 (1.2.840.10040.4.3): chains by name alone.
dsa_sig_oid = bytes.fromhex("06072a8648ce380403")
end_dsa_sig = with_signature_algorithm(der(end_no_aki), dsa_sig_oid)

dsa_root_key = dsa.generate_private_key(key_size=1024)
dsa_end_key = dsa_root_key.parameters().generate_private_key()
dsa_root = cert("DSA Root", dsa_root_key, "DSA Root", dsa_root_key, 8)
dsa_end = cert("DSA End", dsa_end_key, "DSA Root", dsa_root_key, 9)
dsa_end_bare = without_key_parameters(der(dsa_end))

chain_model = cert("Chain Model", end_key, "Test Inter", inter_key, 10, extra=[validity_model(1)])
shell_model = cert("Shell Model", end_key, "Test Inter", inter_key, 11, extra=[validity_model(2)])

files = {
    "chain-model.der": der(chain_model), "shell-model.der": der(shell_model),
    "root.der": der(root), "inter.der": der(inter), "end.der": der(end),
    "end-noaki.der": der(end_no_aki), "end-wrongaki.der": der(end_wrong_aki),
    "end-othername.der": der(end_other_name), "imposter.der": der(imposter),
    "end-dsasig.der": end_dsa_sig, "dsa-root.der": der(dsa_root), "dsa-end-bare.der": dsa_end_bare,
    "dsa-end.der": der(dsa_end),
}
data = b"The signed bytes of a package.\n"
files["data.bin"] = data
files["data.rsa.sig"] = end_key.sign(data, padding.PKCS1v15(), hashes.SHA256())
files["data.dsa.sig"] = dsa_end_key.sign(data, hashes.SHA1())
for n, b in files.items():
    with open(n, "wb") as f:
        f.write(b)

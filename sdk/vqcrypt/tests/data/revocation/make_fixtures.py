#!/usr/bin/env python3
# Writes the revocation test fixtures into this folder: a root, a CA with
# end certificates (serials 0x10..0x24), a sub-CA with a leaf, and the CRLs
# the tests feed as evidence or serve through the test transport ("test:"
# locations). Run it again only to replace every file together.
import datetime, os, subprocess
from cryptography import x509
from cryptography.x509.oid import NameOID, ObjectIdentifier
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import rsa

HERE = os.path.dirname(os.path.abspath(__file__))
D = lambda *a: datetime.datetime(*a, tzinfo=datetime.timezone.utc)

def key():
    return rsa.generate_private_key(public_exponent=65537, key_size=1024)

def name(cn):
    return x509.Name([x509.NameAttribute(NameOID.COUNTRY_NAME, "US"),
                      x509.NameAttribute(NameOID.ORGANIZATION_NAME, "Revocation Tests"),
                      x509.NameAttribute(NameOID.COMMON_NAME, cn)])

def write(fname, data):
    with open(os.path.join(HERE, fname), "wb") as f:
        f.write(data)

def cert(fname, subject, subject_key, issuer, issuer_key, serial, ca, not_before=D(2026, 1, 1), extra=()):
    b = (x509.CertificateBuilder().subject_name(subject).issuer_name(issuer)
         .public_key(subject_key.public_key()).serial_number(serial)
         .not_valid_before(not_before).not_valid_after(D(2040, 1, 1))
         .add_extension(x509.SubjectKeyIdentifier.from_public_key(subject_key.public_key()), False)
         .add_extension(x509.AuthorityKeyIdentifier.from_issuer_public_key(issuer_key.public_key()), False))
    if ca:
        b = b.add_extension(x509.BasicConstraints(ca=True, path_length=None), True)
        b = b.add_extension(x509.KeyUsage(False, False, False, False, False, True, True, False, False), True)
    else:
        b = b.add_extension(x509.KeyUsage(True, False, False, False, False, False, False, False, False), True)
    for e, crit in extra:
        b = b.add_extension(e, crit)
    c = b.sign(issuer_key, hashes.SHA256())
    write(fname, c.public_bytes(serialization.Encoding.DER))
    return c

def dp(uris, reasons=None):
    return x509.DistributionPoint([x509.UniformResourceIdentifier(u) for u in uris], None, reasons, None)

def crl(fname, issuer, issuer_key, entries=(), this=D(2027, 5, 1), nxt=D(2037, 1, 1), extra=(), aki_key=None,
        aki=True):
    b = (x509.CertificateRevocationListBuilder().issuer_name(issuer)
         .last_update(this).next_update(nxt)
         .add_extension(x509.CRLNumber(1), False))
    if aki:
        b = b.add_extension(
            x509.AuthorityKeyIdentifier.from_issuer_public_key((aki_key or issuer_key).public_key()), False)
    for e, crit in extra:
        b = b.add_extension(e, crit)
    for serial, date, reason, entry_extra in entries:
        r = x509.RevokedCertificateBuilder().serial_number(serial).revocation_date(date)
        if reason is not None:
            r = r.add_extension(x509.CRLReason(reason), False)
        for e, crit in entry_extra:
            r = r.add_extension(e, crit)
        b = b.add_revoked_certificate(r.build())
    c = b.sign(issuer_key, hashes.SHA256())
    der = c.public_bytes(serialization.Encoding.DER)
    write(fname, der)
    return c

F = x509.ReasonFlags
root_key, ca_key, sub_key, other_key = key(), key(), key(), key()
root_name, ca_name, sub_name = name("Revocation Root"), name("Revocation CA"), name("Revocation SubCA")
cert("root.der", root_name, root_key, root_name, root_key, 1, True)
cert("ca.der", ca_name, ca_key, root_name, root_key, 2, True)
ee = lambda f, serial, extra=(): cert(f, name("End %x" % serial), key(), ca_name, ca_key, serial, False, extra=extra)
ee("ee_good.der", 0x10)
ee("ee_keycomp.der", 0x11)
ee("ee_hold.der", 0x12)
ee("ee_removed.der", 0x13)
ee("ee_superseded.der", 0x14)
ee("ee_future.der", 0x15)
ee("ee_critical.der", 0x16)
cdp = lambda *points: (x509.CRLDistributionPoints(list(points)), False)
ee("ee_dp_two.der", 0x20, [cdp(dp(["test://crl/missing.crl", "test://crl/ca.crl"]))])
ee("ee_dp_first.der", 0x21, [cdp(dp(["test://crl/ca.crl", "test://crl/other.crl"]))])
ee("ee_dp_kc.der", 0x22, [cdp(dp(["test://crl/kc.crl"], frozenset([F.key_compromise])))])
ee("ee_dp_pem.der", 0x23, [cdp(dp(["test://crl/two.pem"]))])
ee("ee_dp_cms.der", 0x24, [cdp(dp(["test://crl/ca.p7"]))])
cert("subca.der", sub_name, sub_key, ca_name, ca_key, 0x30, True)
cert("leaf.der", name("Leaf"), key(), sub_name, sub_key, 0x40, False, not_before=D(2027, 2, 1))

unknown = (x509.UnrecognizedExtension(ObjectIdentifier("1.2.3.4"), b"\x05\x00"), True)
crl("ca.crl", ca_name, ca_key, [
    (0x11, D(2027, 3, 1), F.key_compromise, ()),
    (0x12, D(2027, 1, 1), F.certificate_hold, ()),
    (0x13, D(2027, 1, 1), F.remove_from_crl, ()),
    (0x14, D(2027, 3, 1), F.superseded, ()),
    (0x15, D(2028, 1, 1), F.key_compromise, ()),
    (0x16, D(2027, 1, 1), None, [unknown]),
    (0x30, D(2027, 3, 1), F.superseded, ()),
])
crl("root.crl", root_name, root_key)
crl("subca.crl", sub_name, sub_key)
crl("kc.crl", ca_name, ca_key, extra=[(x509.IssuingDistributionPoint(
    [x509.UniformResourceIdentifier("test://crl/kc.crl")], None, False, False, None, False, False), True)])
crl("ca_expired.crl", ca_name, ca_key, this=D(2026, 1, 1), nxt=D(2026, 2, 1))
crl("ca_future.crl", ca_name, ca_key, this=D(2027, 12, 1))
crl("ca_delta.crl", ca_name, ca_key, extra=[(x509.DeltaCRLIndicator(1), True)])
crl("ca_wrongkey.crl", ca_name, other_key, aki_key=ca_key)
# Under the CA's own name without an authority key identifier: signed with
# the CA's key, and with another key.
crl("ca_noaki.crl", ca_name, ca_key, aki=False)
crl("ca_noaki_other.crl", ca_name, other_key, aki=False)

pem = lambda f: open(os.path.join(HERE, f), "rb").read()
to_pem = lambda f: x509.load_der_x509_crl(pem(f)).public_bytes(serialization.Encoding.PEM)
write("two.pem", to_pem("root.crl") + to_pem("ca.crl"))
write("none.pem", x509.load_der_x509_certificate(pem("ca.der")).public_bytes(serialization.Encoding.PEM))
subprocess.run(["openssl", "crl2pkcs7", "-inform", "DER", "-in", os.path.join(HERE, "ca.crl"),
                "-outform", "DER", "-out", os.path.join(HERE, "ca.p7")], check=True)

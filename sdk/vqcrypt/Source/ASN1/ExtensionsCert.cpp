/*
 * Gives a certificate's subject alternative name extension, looked up from its extensions.
 */
#include "vqcrypt/Cert.h"
#include "x509/Extensions.h"

namespace VQCrypt {

CSubjectAltName* certSubjectAltName(const CCert& cert) { return subjectAltNameOf(cert.extensions()); }

}  // namespace VQCrypt

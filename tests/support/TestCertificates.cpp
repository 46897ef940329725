#include "tests/support/TestCertificates.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <atomic>
#include <fstream>

#include "tests/support/TestSupport.h"

namespace zelk::test {

namespace {

// The certificate is passed as both issuer and subject. The "hash" value is computed from its
// public key, which must therefore be set first. A value that cannot be parsed adds nothing.
void addExtension(X509* cert, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
  if (X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value)) {
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
  }
}

}  // namespace

LoopbackCertificate::LoopbackCertificate() {
  static std::atomic<long> serial{1};
  key_ = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
  certificate_ = X509_new();
  // Versions count from zero, so 2 means X.509 v3, which extensions require.
  X509_set_version(certificate_, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(certificate_), serial++);
  // Valid from one minute before now until one day after.
  X509_gmtime_adj(X509_getm_notBefore(certificate_), -60);
  X509_gmtime_adj(X509_getm_notAfter(certificate_), 86400);
  X509_set_pubkey(certificate_, key_);
  X509_NAME* name = X509_get_subject_name(certificate_);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1,
                             0);
  X509_set_issuer_name(certificate_, name);
  addExtension(certificate_, NID_basic_constraints, "critical,CA:TRUE");
  addExtension(certificate_, NID_key_usage, "critical,digitalSignature,keyCertSign");
  addExtension(certificate_, NID_subject_alt_name, "IP:127.0.0.1");
  addExtension(certificate_, NID_subject_key_identifier, "hash");
  // Signing comes last because the signature covers all the fields set above.
  X509_sign(certificate_, key_, EVP_sha256());
}

LoopbackCertificate::~LoopbackCertificate() {
  X509_free(certificate_);
  EVP_PKEY_free(key_);
}

std::vector<std::uint8_t> LoopbackCertificate::der() const {
  const int n = i2d_X509(certificate_, nullptr);
  std::vector<std::uint8_t> out(n > 0 ? static_cast<size_t>(n) : 0);
  // i2d_X509 moves the pointer past what it writes, so it gets a copy; the first call only
  // measured the length.
  unsigned char* p = out.data();
  if (n > 0) i2d_X509(certificate_, &p);
  return out;
}

std::string LoopbackCertificate::pem() const {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(bio, certificate_);
  char* data = nullptr;
  const long n = BIO_get_mem_data(bio, &data);
  // The data still belongs to the BIO and must be copied before BIO_free.
  std::string out(data, static_cast<size_t>(n));
  BIO_free(bio);
  return out;
}

std::string LoopbackCertificate::writeAuthorityFile() const {
  const std::string path = makeTempDir("certificate") + "/ca.pem";
  // The temporary stream closes at the end of this statement, so the file is flushed before its
  // path is returned.
  std::ofstream(path) << pem();
  return path;
}

}  // namespace zelk::test

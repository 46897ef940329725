// Keys and certificates the tests make at run time: a P-256 key and a
// self-signed certificate for 127.0.0.1 (its address in the subject
// alternative name, usable as its own authority), valid a day.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

typedef struct evp_pkey_st EVP_PKEY;
typedef struct x509_st X509;

namespace zelk::test {

class LoopbackCertificate {
 public:
  LoopbackCertificate();
  ~LoopbackCertificate();
  LoopbackCertificate(const LoopbackCertificate&) = delete;
  LoopbackCertificate& operator=(const LoopbackCertificate&) = delete;

  // Owned by this object; servers that take them up their own references.
  X509* certificate() const { return certificate_; }
  EVP_PKEY* key() const { return key_; }
  std::vector<std::uint8_t> der() const;
  std::string pem() const;
  // Writes the certificate as PEM into a new file of a temporary folder
  // (a CA file for the client side) and answers its path.
  std::string writeAuthorityFile() const;

 private:
  EVP_PKEY* key_ = nullptr;
  X509* certificate_ = nullptr;
};

}  // namespace zelk::test

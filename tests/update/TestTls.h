#pragma once
// A private certificate authority for loopback TLS fakes: one self-signed certificate for
// 127.0.0.1 (and localhost) with its key, written as PEM files into a folder. The certificate
// doubles as the authority the HTTP client is told to trust.

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <QDir>
#include <QString>

#include <cstdio>
#include <stdexcept>

namespace tw::test {

struct TestCertificate {
    QString CertFile;
    QString KeyFile;
};

inline TestCertificate MakeLoopbackCertificate(const QString& Folder)
{
    TestCertificate out{QDir(Folder).filePath(QStringLiteral("loopback-cert.pem")),
                        QDir(Folder).filePath(QStringLiteral("loopback-key.pem"))};
    EVP_PKEY* key = EVP_RSA_gen(2048);
    X509* cert = X509_new();
    if (!key || !cert)
        throw std::runtime_error("key or certificate not made");
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 86400);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    X509_set_issuer_name(cert, name);
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    for (const auto& [nid, value] :
         {std::pair{NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost"},
          std::pair{NID_basic_constraints, "critical,CA:TRUE"}}) {
        X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
        X509_add_ext(cert, ext, -1);
        X509_EXTENSION_free(ext);
    }
    X509_sign(cert, key, EVP_sha256());
    FILE* f = std::fopen(out.CertFile.toLocal8Bit().constData(), "wb");
    PEM_write_X509(f, cert);
    std::fclose(f);
    f = std::fopen(out.KeyFile.toLocal8Bit().constData(), "wb");
    PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr);
    std::fclose(f);
    X509_free(cert);
    EVP_PKEY_free(key);
    return out;
}

} // namespace tw::test

#include "cloud/U_Blowfish.h"

#include "cloud/U_BlowfishTables.h"

#include <openssl/evp.h>
#include <openssl/provider.h>

#include <memory>
#include <mutex>

namespace {

constexpr int kBlock = 8;

struct LibCtxDeleter {
    void operator()(OSSL_LIB_CTX* c) const { OSSL_LIB_CTX_free(c); }
};
struct CipherDeleter {
    void operator()(EVP_CIPHER* c) const { EVP_CIPHER_free(c); }
};
struct CipherCtxDeleter {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};

// The legacy provider is loaded into a context of our own: loading it into the default one
// would let every other OpenSSL user of the process pick legacy algorithms.
struct OpenSslBlowfish {
    std::unique_ptr<OSSL_LIB_CTX, LibCtxDeleter> Ctx;
    OSSL_PROVIDER* Legacy = nullptr;
    OSSL_PROVIDER* Default = nullptr;
    std::unique_ptr<EVP_CIPHER, CipherDeleter> Cipher;
};

OpenSslBlowfish* OpenSsl()
{
    static OpenSslBlowfish* instance = [] {
        auto* b = new OpenSslBlowfish; // lives until exit: providers are never unloaded early
        b->Ctx.reset(OSSL_LIB_CTX_new());
        if (b->Ctx) {
            b->Legacy = OSSL_PROVIDER_load(b->Ctx.get(), "legacy");
            b->Default = OSSL_PROVIDER_load(b->Ctx.get(), "default");
            if (b->Legacy)
                b->Cipher.reset(EVP_CIPHER_fetch(b->Ctx.get(), "BF-ECB", nullptr));
        }
        return b;
    }();
    return instance->Cipher ? instance : nullptr;
}

bool KeyOk(const QByteArray& AKey) { return AKey.size() >= 4 && AKey.size() <= 56; }

std::optional<QByteArray> OpenSslCrypt(const QByteArray& AKey, const QByteArray& AIn, bool AEncrypt)
{
    OpenSslBlowfish* b = OpenSsl();
    if (!b)
        return std::nullopt;
    std::unique_ptr<EVP_CIPHER_CTX, CipherCtxDeleter> ctx(EVP_CIPHER_CTX_new());
    if (!ctx || !EVP_CipherInit_ex2(ctx.get(), b->Cipher.get(), nullptr, nullptr, AEncrypt ? 1 : 0, nullptr))
        return std::nullopt;
    if (!EVP_CIPHER_CTX_set_key_length(ctx.get(), int(AKey.size())) ||
        !EVP_CipherInit_ex2(ctx.get(), nullptr, reinterpret_cast<const unsigned char*>(AKey.constData()),
                            nullptr, AEncrypt ? 1 : 0, nullptr))
        return std::nullopt;
    QByteArray out(AIn.size() + kBlock, Qt::Uninitialized);
    int n1 = 0, n2 = 0;
    if (!EVP_CipherUpdate(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &n1,
                          reinterpret_cast<const unsigned char*>(AIn.constData()), int(AIn.size())))
        return std::nullopt;
    if (!EVP_CipherFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(out.data()) + n1, &n2))
        return std::nullopt;
    out.truncate(n1 + n2);
    return out;
}

uint32_t LoadBE(const uint8_t* p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}
void StoreBE(uint32_t v, uint8_t* p)
{
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

} // namespace

TBlowfishBackend DefaultBlowfishBackend()
{
    return OpenSsl() ? TBlowfishBackend::OpenSSL : TBlowfishBackend::Builtin;
}

// ---- the built-in cipher -----------------------------------------------------------------------

TBlowfishCipher::TBlowfishCipher(const QByteArray& AKey)
{
    using tw::blowfish_init::kPi;
    for (int i = 0; i < 18; ++i)
        fP[i] = kPi[i];
    for (int s = 0; s < 4; ++s)
        for (int i = 0; i < 256; ++i)
            fS[s][i] = kPi[18 + s * 256 + i];
    const qsizetype len = AKey.size();
    if (len > 0) {
        qsizetype k = 0;
        for (int i = 0; i < 18; ++i) {
            uint32_t d = 0;
            for (int j = 0; j < 4; ++j) {
                d = d << 8 | uint8_t(AKey[k]);
                k = (k + 1) % len;
            }
            fP[i] ^= d;
        }
    }
    uint32_t L = 0, R = 0;
    for (int i = 0; i < 18; i += 2) {
        EncryptBlock(L, R);
        fP[i] = L;
        fP[i + 1] = R;
    }
    for (int s = 0; s < 4; ++s)
        for (int i = 0; i < 256; i += 2) {
            EncryptBlock(L, R);
            fS[s][i] = L;
            fS[s][i + 1] = R;
        }
}

uint32_t TBlowfishCipher::F(uint32_t X) const
{
    return ((fS[0][X >> 24] + fS[1][(X >> 16) & 0xFF]) ^ fS[2][(X >> 8) & 0xFF]) + fS[3][X & 0xFF];
}

void TBlowfishCipher::EncryptBlock(uint32_t& L, uint32_t& R) const
{
    uint32_t l = L, r = R;
    for (int i = 0; i < 16; i += 2) {
        l ^= fP[i];
        r ^= F(l);
        r ^= fP[i + 1];
        l ^= F(r);
    }
    l ^= fP[16];
    r ^= fP[17];
    L = r;
    R = l;
}

void TBlowfishCipher::DecryptBlock(uint32_t& L, uint32_t& R) const
{
    uint32_t l = L, r = R;
    for (int i = 16; i > 0; i -= 2) {
        l ^= fP[i + 1];
        r ^= F(l);
        r ^= fP[i];
        l ^= F(r);
    }
    l ^= fP[1];
    r ^= fP[0];
    L = r;
    R = l;
}

void TBlowfishCipher::EncryptBytes(const uint8_t* In, uint8_t* Out) const
{
    uint32_t L = LoadBE(In), R = LoadBE(In + 4);
    EncryptBlock(L, R);
    StoreBE(L, Out);
    StoreBE(R, Out + 4);
}

void TBlowfishCipher::DecryptBytes(const uint8_t* In, uint8_t* Out) const
{
    uint32_t L = LoadBE(In), R = LoadBE(In + 4);
    DecryptBlock(L, R);
    StoreBE(L, Out);
    StoreBE(R, Out + 4);
}

// ---- padded ECB ------------------------------------------------------------------------------

QByteArray BlowfishEcbEncrypt(const QByteArray& AKey, const QByteArray& APlain, TBlowfishBackend ABackend)
{
    if (!KeyOk(AKey))
        return {};
    if (ABackend == TBlowfishBackend::OpenSSL)
        if (auto out = OpenSslCrypt(AKey, APlain, true))
            return *out;
    const int pad = kBlock - int(APlain.size() % kBlock);
    QByteArray in = APlain + QByteArray(pad, char(pad));
    QByteArray out(in.size(), Qt::Uninitialized);
    const TBlowfishCipher bf(AKey);
    for (qsizetype i = 0; i < in.size(); i += kBlock)
        bf.EncryptBytes(reinterpret_cast<const uint8_t*>(in.constData() + i),
                        reinterpret_cast<uint8_t*>(out.data() + i));
    return out;
}

std::optional<QByteArray> BlowfishEcbDecrypt(const QByteArray& AKey, const QByteArray& ACipher,
                                             TBlowfishBackend ABackend)
{
    if (!KeyOk(AKey) || ACipher.isEmpty() || ACipher.size() % kBlock != 0)
        return std::nullopt;
    if (ABackend == TBlowfishBackend::OpenSSL && OpenSsl())
        return OpenSslCrypt(AKey, ACipher, false);
    QByteArray out(ACipher.size(), Qt::Uninitialized);
    const TBlowfishCipher bf(AKey);
    for (qsizetype i = 0; i < ACipher.size(); i += kBlock)
        bf.DecryptBytes(reinterpret_cast<const uint8_t*>(ACipher.constData() + i),
                        reinterpret_cast<uint8_t*>(out.data() + i));
    const int pad = uint8_t(out.back());
    if (pad < 1 || pad > kBlock)
        return std::nullopt;
    for (int i = 1; i <= pad; ++i)
        if (uint8_t(out[out.size() - i]) != pad)
            return std::nullopt;
    out.chop(pad);
    return out;
}

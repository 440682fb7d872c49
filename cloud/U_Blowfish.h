#pragma once
// Blowfish in ECB mode with PKCS#7 padding, for the stored form of the cloud tokens.
//
// OpenSSL's implementation is used when its legacy provider can be loaded (into a library
// context of our own, so the rest of the program keeps OpenSSL's defaults); otherwise the small
// implementation here, which the tests check against the published test vectors and against
// OpenSSL. Both give the same bytes. Any thread; no shared state but the lazily made context.

#include <QByteArray>

#include <array>
#include <cstdint>
#include <optional>

enum class TBlowfishBackend { OpenSSL, Builtin };

/// The implementation the functions below use by default: OpenSSL when its legacy provider is
/// there, else the built-in one.
TBlowfishBackend DefaultBlowfishBackend();

/// APlain padded (PKCS#7) and encrypted with AKey (4 to 56 bytes) block by block.
/// Empty only for a key of the wrong size.
QByteArray BlowfishEcbEncrypt(const QByteArray& AKey, const QByteArray& APlain,
                              TBlowfishBackend ABackend = DefaultBlowfishBackend());
/// The plain text, or nothing when the length is not whole blocks, the key is of the wrong size
/// or the padding is not what the encryption writes (a wrong key, usually).
std::optional<QByteArray> BlowfishEcbDecrypt(const QByteArray& AKey, const QByteArray& ACipher,
                                             TBlowfishBackend ABackend = DefaultBlowfishBackend());

/// The built-in cipher on single blocks (big-endian halves, as the algorithm is published).
class TBlowfishCipher {
public:
    explicit TBlowfishCipher(const QByteArray& AKey);
    void EncryptBlock(uint32_t& L, uint32_t& R) const;
    void DecryptBlock(uint32_t& L, uint32_t& R) const;
    /// 8 bytes in, 8 bytes out.
    void EncryptBytes(const uint8_t* In, uint8_t* Out) const;
    void DecryptBytes(const uint8_t* In, uint8_t* Out) const;

private:
    uint32_t F(uint32_t X) const;
    std::array<uint32_t, 18> fP{};
    std::array<std::array<uint32_t, 256>, 4> fS{};
};

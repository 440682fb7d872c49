#pragma once
// A metafile of raw records on a 200 x 200 pixel reference device (53 mm square), for tests that
// play single records one to one.

#include "platform/gdi/Emf.h"

#include <QByteArray>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

namespace tw::test {

class TRawEmf {
public:
    /// One record from a record struct (its head is written here) and raw bytes after it.
    template <typename T>
    TRawEmf& add(uint32_t AType, const T& AFixed, std::vector<uint8_t> ATail = {})
    {
        std::vector<uint8_t> v(sizeof(T) - 8);
        std::memcpy(v.data(), reinterpret_cast<const uint8_t*>(&AFixed) + 8, v.size());
        v.insert(v.end(), ATail.begin(), ATail.end());
        return raw(AType, v);
    }
    /// One record: its type, the DWORDs after the record head, then raw bytes.
    TRawEmf& add(uint32_t AType, std::initializer_list<uint32_t> ADwords,
                 const std::vector<uint8_t>& ATail = {})
    {
        std::vector<uint8_t> v;
        for (uint32_t x : ADwords)
            for (int i = 0; i < 4; ++i)
                v.push_back(uint8_t(x >> (8 * i)));
        v.insert(v.end(), ATail.begin(), ATail.end());
        return raw(AType, v);
    }
    /// One record of the given payload (padded to whole DWORDs).
    TRawEmf& raw(uint32_t AType, std::vector<uint8_t> APayload)
    {
        APayload.resize((APayload.size() + 3) & ~size_t(3));
        const uint32_t size = uint32_t(8 + APayload.size());
        const size_t at = fBody.size();
        fBody.resize(at + size);
        std::memcpy(fBody.data() + at, &AType, 4);
        std::memcpy(fBody.data() + at + 4, &size, 4);
        std::memcpy(fBody.data() + at + 8, APayload.data(), APayload.size());
        ++fRecords;
        return *this;
    }
    template <typename... D>
    static std::vector<uint8_t> dwords(D... ADwords)
    {
        std::vector<uint8_t> v;
        for (uint32_t x : {uint32_t(ADwords)...})
            for (int i = 0; i < 4; ++i)
                v.push_back(uint8_t(x >> (8 * i)));
        return v;
    }
    /// The metafile, ended by EMR_EOF.
    gdi::HENHMETAFILE finish()
    {
        raw(gdi::EMR_EOF, dwords(0, 16, 20));
        gdi::ENHMETAHEADER h{};
        h.iType = gdi::EMR_HEADER;
        h.nSize = sizeof h;
        h.rclBounds = gdi::RECTL{0, 0, 199, 199};
        h.rclFrame = gdi::RECTL{0, 0, 5300, 5300};
        h.dSignature = gdi::ENHMETA_SIGNATURE;
        h.nVersion = 0x10000;
        h.nBytes = uint32_t(sizeof h + fBody.size());
        h.nRecords = fRecords + 1;
        h.nHandles = 4;
        h.szlDevice = gdi::SIZEL{200, 200};
        h.szlMillimeters = gdi::SIZEL{53, 53};
        h.szlMicrometers = gdi::SIZEL{53000, 53000};
        QByteArray bytes(reinterpret_cast<const char*>(&h), sizeof h);
        bytes.append(reinterpret_cast<const char*>(fBody.data()), qsizetype(fBody.size()));
        return gdi::SetEnhMetaFileBits(bytes);
    }

private:
    std::vector<uint8_t> fBody;
    uint32_t fRecords = 0;
};

} // namespace tw::test

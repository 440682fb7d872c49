#include "platform/gdi/Dib.h"

namespace gdi {

std::optional<DibHeaderInfo> ReadDibHeader(const uint8_t*, size_t, uint32_t)
{
    return std::nullopt;
}

std::optional<QImage> DibToImage(const uint8_t*, size_t, const uint8_t*, size_t, uint32_t, uint32_t)
{
    return std::nullopt;
}

DibData ImageToDib(const QImage&, int)
{
    return {};
}

} // namespace gdi

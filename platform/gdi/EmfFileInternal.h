#pragma once
// The metafile object behind HENHMETAFILE. Not for use outside platform/gdi.

#include "platform/gdi/GdiInternal.h"

#include <QByteArray>
#include <QString>

#include <vector>

namespace gdi {

struct MetaFile {
    QByteArray bytes;
    ENHMETAHEADER header;            // the 108-byte form; fields the file lacks are zero
    std::vector<uint32_t> offsets;   // every record that lies wholly inside the file, in order
    QString damage;                  // why the record walk stopped early ("" for a sound file)

    /// Validates the header and indexes the records; null with `error` when the bytes are not
    /// a metafile at all.
    static MetaFile* Parse(QByteArray bytes, QString* error);
};

} // namespace gdi

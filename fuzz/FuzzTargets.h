#pragma once
// What the fuzz targets do with one input, shared by the libFuzzer programs in this folder and
// by the test that replays every input they found (tests/fuzz). Both need a Qt GUI application
// on the offscreen platform and a private home (registry, temporary folder) set up first.

#include <cstddef>
#include <cstdint>

namespace twfuzz {

/// The page engine: open the bytes as a metafile, draw it at a thumbnail width, record it again
/// into a new metafile (as the sheet builder does) and draw that recording.
void RunEmfPage(const std::uint8_t* data, std::size_t size);

/// Job description files: the window's job reader (twice, as a hand-over adds a second job) and
/// the converter's reader, on the bytes written to a job file in $TMPDIR.
void RunJobFile(const std::uint8_t* data, std::size_t size);

/// The login listener's request parser on the bytes as one connection's input, whole and as
/// the first part of it that a read might have brought.
void RunLoopbackRequest(const std::uint8_t* data, std::size_t size);

} // namespace twfuzz

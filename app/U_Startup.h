#pragma once
// Start-up choices of the program entry: where the translation catalogues are, and whether
// windows may draw through Direct2D.

#include <QString>

/// Windows may draw through Direct2D: on only when the user asked for it (UseDirect2D) and the
/// hardware test passed. Set once by the entry before any window exists.
extern bool GlobalUseDirect2D;

/// Whether a hardware Direct3D 10 device can be created. There is no Direct3D on this system,
/// so the answer is always false and Direct2D stays off, as it does on a machine without it.
bool D3D10Available();

/// The folder of the gettext catalogues (<lang>/LC_MESSAGES/twprinter.mo): "locale" beside the
/// program; in a build tree without one, "locale" in the source tree.
QString TranslationFolder();

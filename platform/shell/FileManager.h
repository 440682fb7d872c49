#pragma once
// "Show in folder": the desktop's file manager opens the folder of a file with the file
// selected, as the Windows program asks Explorer with "/select,". Main thread (the answer of the
// file manager arrives through the event loop).

#include <QString>

#include <functional>

namespace shell {

/// Asks the desktop's file manager (org.freedesktop.FileManager1.ShowItems on the session bus)
/// to show FileName selected. When there is no session bus, no file manager answers, or it
/// refuses, the file's folder is opened instead with AOpenFolder (empty: OpenDocument, the
/// desktop's handler). Returns false only when neither could be asked; a later refusal of the
/// file manager leads to the folder being opened from the event loop.
bool ShowItemInFolder(const QString& FileName,
                      std::function<bool(const QString&)> AOpenFolder = {});

} // namespace shell

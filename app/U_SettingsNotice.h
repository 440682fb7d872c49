#pragma once
// What the window tells the user about the settings store at start-up.

#include <QString>

/// The translated message that the damaged settings store was set aside and fresh settings are
/// used, naming the kept file; empty when nothing was set aside (or it was told already).
/// Main thread.
QString SettingsStoreNoticeText();

#pragma once
// What the cloud modules need of the desktop: modal message boxes and opening an address in the
// user's browser. Both go through replaceable hooks, so that tests (and unattended runs) answer
// instead of a person, and so that a worker thread never touches a window itself.
//
// Threads: any. A box asked for on another thread is posted to the main thread and shown there
// when its event loop next runs; the caller goes on at once (it never waits for the main thread,
// which may be waiting for it). The browser is opened on the caller's thread (it only starts a
// process).

#include <QString>

#include <functional>

enum class TCloudMsgIcon { Information, Warning, Error };

/// Shows one modal box with AText under ACaption. On Qt's offscreen platform, where nobody can
/// answer, the text goes to the debug log instead (as the main window does).
void CloudMessageBox(const QString& AText, const QString& ACaption, TCloudMsgIcon AIcon);

/// Opens AUrl in the desktop's browser; false when no handler could be started (the caller
/// says so, with CloudOpenFailedText). A browser that the desktop's handler fails to find later
/// is reported here, in a box that shows the address.
bool CloudOpenBrowser(const QString& AUrl);

/// The text for a browser that could not be opened: what failed and the address to open.
QString CloudOpenFailedText(const QString& AUrl);

using TCloudMessageHook = std::function<void(const QString& Text, const QString& Caption,
                                             TCloudMsgIcon Icon)>;
using TCloudBrowserHook = std::function<bool(const QString& Url)>;

/// Replace the box and the browser (empty restores the desktop's). Tests install them before the
/// first login; the hooks run on the main thread (boxes) or the caller's thread (browser).
void SetCloudMessageHook(TCloudMessageHook AHook);
void SetCloudBrowserHook(TCloudBrowserHook AHook);

/// The product name every plain box of the cloud modules is captioned with.
inline constexpr const char* CLOUD_APP_CAPTION = "Tallowick Printer";

#pragma once
// What the cloud tests share: recorded message boxes and a played browser, the log check and
// the settings that point the services at a loopback fake.

#include "cloud/U_CloudSettings.h"
#include "cloud/U_CloudUi.h"
#include "foundation/U_TWFolders.h"
#include "foundation/U_TWPrinterCommon.h"

#include <QString>
#include <QStringList>

#include <mutex>
#include <ostream>
#include <vector>

namespace tw::test {

struct RecordedBox {
    QString Text, Caption;
    TCloudMsgIcon Icon;
};

/// Installs a box recorder and a browser that only records the addresses it was asked to open
/// (a test may answer through OnBrowse); removes both on destruction.
class CloudUiRecorder {
public:
    CloudUiRecorder()
    {
        SetCloudMessageHook([this](const QString& T, const QString& C, TCloudMsgIcon I) {
            std::lock_guard lock(mutex_);
            boxes_.push_back({T, C, I});
            if (OnBox)
                OnBox(T);
        });
        SetCloudBrowserHook([this](const QString& Url) {
            {
                std::lock_guard lock(mutex_);
                urls_ << Url;
            }
            return OnBrowse ? OnBrowse(Url) : BrowserWorks;
        });
    }
    ~CloudUiRecorder()
    {
        SetCloudMessageHook({});
        SetCloudBrowserHook({});
    }
    std::vector<RecordedBox> Boxes() const
    {
        std::lock_guard lock(mutex_);
        return boxes_;
    }
    QStringList BoxTexts() const
    {
        QStringList out;
        for (const auto& b : Boxes())
            out << b.Text;
        return out;
    }
    QStringList Urls() const
    {
        std::lock_guard lock(mutex_);
        return urls_;
    }
    void Clear()
    {
        std::lock_guard lock(mutex_);
        boxes_.clear();
        urls_.clear();
    }
    bool BrowserWorks = true;
    std::function<bool(const QString&)> OnBrowse;
    std::function<void(const QString&)> OnBox;

private:
    mutable std::mutex mutex_;
    std::vector<RecordedBox> boxes_;
    QStringList urls_;
};

/// Every line of the debug log so far, joined.
inline QString WholeLog()
{
    return CopyDebugLogList().join('\n');
}

/// Points every service host of the settings at ABase (a loopback fake).
inline void PointServicesAt(const QString& ABase)
{
    for (const char* name : {CLOUD_DROPBOX_WEB_HOST, CLOUD_DROPBOX_API_HOST, CLOUD_DROPBOX_CONTENT_HOST,
                             CLOUD_GOOGLE_ACCOUNTS_HOST, CLOUD_GOOGLE_API_HOST, CLOUD_GOOGLE_DRIVE_HOST})
        RegWriteString(reg::HKEY_CURRENT_USER, TWPRINTER_KEY, QString::fromLatin1(name), ABase);
}

} // namespace tw::test

/// Readable QString values in GoogleTest's failure messages.
inline void PrintTo(const QString& AText, std::ostream* AOut)
{
    *AOut << '"' << AText.toStdString() << '"';
}

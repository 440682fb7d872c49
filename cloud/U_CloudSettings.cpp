#include "cloud/U_CloudSettings.h"

#include "foundation/U_TWFolders.h"

QString CloudSetting(const char* AName, const char* ADefault)
{
    const QString name = QString::fromLatin1(AName);
    const QString machine =
        RegReadString(reg::HKEY_LOCAL_MACHINE, TWPRINTER_KEY, name, {}, true).trimmed();
    QString v = RegReadString(reg::HKEY_CURRENT_USER, TWPRINTER_KEY, name, machine).trimmed();
    if (v.isEmpty())
        v = QString::fromUtf8(ADefault);
    if (QString::fromLatin1(AName).endsWith(QLatin1String("Host")))
        while (v.endsWith('/'))
            v.chop(1);
    return v;
}

int CloudIntSetting(const char* AName, int ADefault)
{
    const QString name = QString::fromLatin1(AName);
    const int machine = RegReadInteger(reg::HKEY_LOCAL_MACHINE, TWPRINTER_KEY, name, ADefault, true);
    const int v = RegReadInteger(reg::HKEY_CURRENT_USER, TWPRINTER_KEY, name, machine);
    return v > 0 ? v : ADefault;
}

TCloudEndpoints TCloudEndpoints::FromSettings()
{
    TCloudEndpoints e;
    e.DropboxWeb = CloudSetting(CLOUD_DROPBOX_WEB_HOST, DEFAULT_DROPBOX_WEB_HOST);
    e.DropboxApi = CloudSetting(CLOUD_DROPBOX_API_HOST, DEFAULT_DROPBOX_API_HOST);
    e.DropboxContent = CloudSetting(CLOUD_DROPBOX_CONTENT_HOST, DEFAULT_DROPBOX_CONTENT_HOST);
    e.DropboxAppKey = CloudSetting(CLOUD_DROPBOX_APP_KEY, DEFAULT_DROPBOX_APP_KEY);
    e.DropboxAppSecret = CloudSetting(CLOUD_DROPBOX_APP_SECRET, DEFAULT_DROPBOX_APP_SECRET);
    e.GoogleAccounts = CloudSetting(CLOUD_GOOGLE_ACCOUNTS_HOST, DEFAULT_GOOGLE_ACCOUNTS_HOST);
    e.GoogleApi = CloudSetting(CLOUD_GOOGLE_API_HOST, DEFAULT_GOOGLE_API_HOST);
    e.GoogleDrive = CloudSetting(CLOUD_GOOGLE_DRIVE_HOST, DEFAULT_GOOGLE_DRIVE_HOST);
    e.GoogleClientId = CloudSetting(CLOUD_GOOGLE_CLIENT_ID, DEFAULT_GOOGLE_CLIENT_ID);
    e.GoogleClientSecret = CloudSetting(CLOUD_GOOGLE_CLIENT_SECRET, DEFAULT_GOOGLE_CLIENT_SECRET);
    e.RequestTimeoutMs = CloudIntSetting(CLOUD_REQUEST_TIMEOUT, DEFAULT_CLOUD_REQUEST_TIMEOUT_MS);
    e.LoginTimeoutS = CloudIntSetting(CLOUD_LOGIN_TIMEOUT, DEFAULT_CLOUD_LOGIN_TIMEOUT_S);
    return e;
}

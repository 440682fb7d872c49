#pragma once
// Where the cloud services live and which application they know us as. Every value is a
// setting under the product key (current user first, then the machine-wide key of the same
// name); an empty or missing value is the service's public default. A deployment (or a test
// with loopback fakes) points them elsewhere; hosts are base addresses with their scheme and
// without a trailing '/', e.g. "https://api.dropboxapi.com".

#include <QString>

// Value names.
inline constexpr const char* CLOUD_DROPBOX_WEB_HOST = "DropboxWebHost";
inline constexpr const char* CLOUD_DROPBOX_API_HOST = "DropboxApiHost";
inline constexpr const char* CLOUD_DROPBOX_CONTENT_HOST = "DropboxContentHost";
inline constexpr const char* CLOUD_DROPBOX_APP_KEY = "DropboxAppKey";
inline constexpr const char* CLOUD_DROPBOX_APP_SECRET = "DropboxAppSecret";
inline constexpr const char* CLOUD_GOOGLE_ACCOUNTS_HOST = "GoogleAccountsHost";
inline constexpr const char* CLOUD_GOOGLE_API_HOST = "GoogleApiHost";
inline constexpr const char* CLOUD_GOOGLE_DRIVE_HOST = "GoogleDriveHost";
inline constexpr const char* CLOUD_GOOGLE_CLIENT_ID = "GoogleClientId";
inline constexpr const char* CLOUD_GOOGLE_CLIENT_SECRET = "GoogleClientSecret";
/// Whole-request time-out of every cloud request, in milliseconds (default 60000).
inline constexpr const char* CLOUD_REQUEST_TIMEOUT = "CloudRequestTimeout";
/// How long the Google sign-in window waits for the browser to come back, in seconds
/// (default 600); afterwards the login ends with a message.
inline constexpr const char* CLOUD_LOGIN_TIMEOUT = "CloudLoginTimeout";

// Defaults: the services' public addresses and the program's registered applications.
inline constexpr const char* DEFAULT_DROPBOX_WEB_HOST = "https://www.dropbox.com";
inline constexpr const char* DEFAULT_DROPBOX_API_HOST = "https://api.dropboxapi.com";
inline constexpr const char* DEFAULT_DROPBOX_CONTENT_HOST = "https://content.dropboxapi.com";
inline constexpr const char* DEFAULT_DROPBOX_APP_KEY = "x2rwkhnq7tz4ula";
inline constexpr const char* DEFAULT_DROPBOX_APP_SECRET = "p3mtye8wq0hzk2d";
inline constexpr const char* DEFAULT_GOOGLE_ACCOUNTS_HOST = "https://accounts.google.com";
inline constexpr const char* DEFAULT_GOOGLE_API_HOST = "https://www.googleapis.com";
inline constexpr const char* DEFAULT_GOOGLE_DRIVE_HOST = "https://drive.google.com";
inline constexpr const char* DEFAULT_GOOGLE_CLIENT_ID = "718250447036.apps.googleusercontent.com";
inline constexpr const char* DEFAULT_GOOGLE_CLIENT_SECRET = "Tq7-WnZr2LsaYdHx9KpVe3Cm";
inline constexpr int DEFAULT_CLOUD_REQUEST_TIMEOUT_MS = 60000;
inline constexpr int DEFAULT_CLOUD_LOGIN_TIMEOUT_S = 600;

/// The setting AName, or ADefault when it is empty or missing. A host loses trailing '/'.
QString CloudSetting(const char* AName, const char* ADefault);
/// A positive integer setting, or ADefault when missing, zero or negative.
int CloudIntSetting(const char* AName, int ADefault);

/// The settings read at once (the service objects take them when they are created).
struct TCloudEndpoints {
    QString DropboxWeb, DropboxApi, DropboxContent, DropboxAppKey, DropboxAppSecret;
    QString GoogleAccounts, GoogleApi, GoogleDrive, GoogleClientId, GoogleClientSecret;
    int RequestTimeoutMs = DEFAULT_CLOUD_REQUEST_TIMEOUT_MS;
    int LoginTimeoutS = DEFAULT_CLOUD_LOGIN_TIMEOUT_S;

    static TCloudEndpoints FromSettings();
};

#pragma once
// A Google Drive resumable-upload session for the loopback fake (FakeCloudServer::SetResponder
// on the session's path).

#include "FakeCloudServer.h"

#include <cstdio>
#include <functional>
#include <string>

namespace tw::test {

// A Google resumable session with state: keeps what each PUT brings at the offset its
// Content-Range names and answers 308 with the range held, then 200 with the file's
// description. Hooks let a test bend single answers.
struct FakeDriveSession {
    std::string Received;
    int Puts = 0;
    bool NameLink = true;
    // Return true to answer the PUT (numbered from 1) with A instead.
    std::function<bool(int Put, FakeCloudServer::Answer& A)> Override;

    FakeCloudServer::Answer operator()(const FakeCloudServer::Recorded& R)
    {
        ++Puts;
        FakeCloudServer::Answer a;
        if (Override && Override(Puts, a))
            return a;
        const std::string range = R.Header("Content-Range");
        long long first = 0, last = -1, total = 0;
        if (range == "bytes */0") {
            total = 0;
        } else if (std::sscanf(range.c_str(), "bytes %lld-%lld/%lld", &first, &last, &total) != 3 ||
                   last - first + 1 != (long long)R.Body.size() || first > (long long)Received.size()) {
            return FakeCloudServer::Answer{400, "{\"error\": \"bad range\"}"};
        }
        Received.resize(size_t(first));
        Received += R.Body;
        if ((long long)Received.size() < total)
            return FakeCloudServer::Answer{308, "", "text/plain", 0, false,
                          {{"Range", "bytes=0-" + std::to_string(Received.size() - 1)}}};
        std::string body = "{\"id\": \"F1\", \"title\": \"x\"";
        if (NameLink)
            body += ", \"alternateLink\": \"https://drive.example/file/F1\"";
        return FakeCloudServer::Answer{200, body + "}"};
    }
};

} // namespace tw::test

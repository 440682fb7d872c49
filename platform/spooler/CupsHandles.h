#pragma once
// Owners for the C handles of libcups: every handle the layer gets is held by one of these.

#include <QString>
#include <cups/cups.h>
#include <memory>

namespace spooler {

struct HttpCloser {
    void operator()(http_t* h) const { httpClose(h); }
};
using HttpPtr = std::unique_ptr<http_t, HttpCloser>;

struct IppDeleter {
    void operator()(ipp_t* p) const { ippDelete(p); }
};
using IppPtr = std::unique_ptr<ipp_t, IppDeleter>;

struct DestInfoDeleter {
    void operator()(cups_dinfo_t* d) const { cupsFreeDestInfo(d); }
};
using DestInfoPtr = std::unique_ptr<cups_dinfo_t, DestInfoDeleter>;

/// One destination copied out of a list, freed with cupsFreeDests(1, ...).
struct DestDeleter {
    void operator()(cups_dest_t* d) const { cupsFreeDests(1, d); }
};
using DestPtr = std::unique_ptr<cups_dest_t, DestDeleter>;

/// A whole list from cupsGetDests2.
class DestList {
public:
    DestList() = default;
    DestList(int count, cups_dest_t* dests) : count_(count), dests_(dests) {}
    ~DestList() { if (dests_) cupsFreeDests(count_, dests_); }
    DestList(const DestList&) = delete;
    DestList& operator=(const DestList&) = delete;
    int count() const { return count_; }
    cups_dest_t* at(int i) const { return dests_ + i; }

private:
    int count_ = 0;
    cups_dest_t* dests_ = nullptr;
};

/// Opens a new connection to the CUPS server of this process (CUPS_SERVER, client.conf or the
/// local default); null when it cannot be reached. Each thread uses its own connection.
HttpPtr ConnectToServer();

/// A copy of the server's destination of that name ("queue" or "queue/instance"); null when the
/// server does not know it (cupsLastErrorString() then says why).
DestPtr CopyNamedDest(http_t* http, const QString& printer);

/// An option list for cupsAddOption, freed with cupsFreeOptions.
class OptionList {
public:
    OptionList() = default;
    ~OptionList() { cupsFreeOptions(count_, options_); }
    OptionList(const OptionList&) = delete;
    OptionList& operator=(const OptionList&) = delete;
    void add(const QString& name, const QString& value)
    {
        count_ = cupsAddOption(name.toUtf8().constData(), value.toUtf8().constData(), count_,
                               &options_);
    }
    int count() const { return count_; }
    cups_option_t* options() const { return options_; }

private:
    int count_ = 0;
    cups_option_t* options_ = nullptr;
};

} // namespace spooler

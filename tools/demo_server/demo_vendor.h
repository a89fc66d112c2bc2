#pragma once
// The local demo vendor: every web service of the vendor that the mini-installer talks to, on
// 127.0.0.1, with one fault chosen per run.
//
//   /quillbox/action_processor.php   the download-link request ("get_mini_download") and its reply forms
//   /download/...                    the setup program (the fake setup with the demo product packed in)
//   /qp_redirector.php               redirects an action to a page of the product's site
//   /license-policy/ ...             the product's pages (simple HTML)
//   /ads.php, /ads/...               the online-ad server: an ad snippet, its picture, its view counter
//   /mp/collect, /g/collect          GA4 collection: each hit is appended to the analytics log
//
// Threads: requests are served by the server's pool; the fault counters are atomic, the analytics log
// and the request log are written under one lock, everything else is fixed at construction. Stop() may
// be called from any thread: it releases stalled and dripping replies and ends Run().

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <httplib.h>

#include "setup_payload.h"

namespace demo {

enum class TFault {
    None,
    // The whole server: nothing listens.
    Refuse,
    // The action processor.
    StallRequest,
    ErrorReply,
    OtherReply,
    NoLinkReply,
    EmptyReply,
    HugeReply,
    // The setup download.
    Drop,
    Stall,
    Drip,
    ErrorPage,
    NotFound,
    NotAProgram,
    RedirectLoop,
    RedirectToHttp,
    SetupFails,
};

struct TFaultInfo {
    TFault Fault;
    const char* Name;
    const char* Description;
};
// Every fault with its command-line name and a one-line description, in the order --help shows them.
const std::vector<TFaultInfo>& Faults();
std::optional<TFault> FaultByName(const std::string& AName);

struct TDemoOptions {
    TFault Fault = TFault::None;
    // The fault hits this many matching requests, then the server answers normally; 0: every one.
    int Times = 0;
    // Drop: bytes of each cut reply's body sent before the connection is cut; negative: half the setup.
    int64_t DropAt = -1;
    // The setup download answers every range request with the whole setup (200), as a server that
    // does not know ranges (or a POST, RFC 9110 14.2); it still announces them.
    bool IgnoreRanges = false;
    // Drip: bytes per second.
    int64_t DripRate = 64 * 1024;
    // The action processor's reply to a download-link request, verbatim ("{link}" becomes the link).
    std::optional<std::string> Reply;
    // SetupFails: the exit code the fake setup returns.
    int SetupExitCode = 4;
    // Where the GA4 hits go, one line each; empty: nowhere.
    std::string AnalyticsLog;
    // The served setup is SetupProgram with Product packed in; Install says where the setup installs.
    std::string SetupProgram;
    std::string Product;
    fakesetup::TSetupSettings Install;
    // The ad pictures (PNG bytes), handed out in turn.
    std::vector<std::string> AdPictures;
    // Print one line per request on standard output.
    bool LogRequests = true;
    // Where the same lines are appended as well; empty: nowhere.
    std::string RequestLog;
    // A road a person can follow: the download-link reply waits this long, the setup's download takes
    // about as long and the served setup runs as long before it installs; 0: full speed.
    int PaceMs = 0;
};

class TDemoVendor {
public:
    explicit TDemoVendor(TDemoOptions AOptions);
    ~TDemoVendor();
    TDemoVendor(const TDemoVendor&) = delete;
    TDemoVendor& operator=(const TDemoVendor&) = delete;

    // Binds 127.0.0.1:APort (0: a free port). The bound port, or -1.
    int Bind(int APort);
    // Serves until Stop().
    void Run();
    void Stop();

    // "http://127.0.0.1:<port>".
    std::string BaseUrl() const;
    // The link that a successful download-link request hands out.
    std::string SetupLink(const std::string& AProductId) const;

private:
    void Dispatch(const httplib::Request& ARequest, httplib::Response& AResponse);
    void ActionProcessor(const httplib::Request& ARequest, httplib::Response& AResponse);
    void Download(const httplib::Request& ARequest, httplib::Response& AResponse);
    void Redirector(const httplib::Request& ARequest, httplib::Response& AResponse);
    void Ads(const httplib::Request& ARequest, httplib::Response& AResponse);
    void Analytics(const httplib::Request& ARequest, httplib::Response& AResponse);
    // Counts a request that the fault aims at; true while the fault still hits.
    bool FaultHits(bool AAimed);
    // Serves ASetup (FSetup or FFailingSetup) with Accept-Ranges and its ETag, from the offset that the
    // request's Range asks for when its If-Range (if any) names that ETag (206; 416 past the end), and
    // cuts the connection after ACutAfter bytes of the body. ADripChunk > 0: the body trickles, that many
    // bytes every 100 ms.
    void ServeSetup(const httplib::Request& ARequest, httplib::Response& AResponse, const std::string* ASetup,
                    size_t ACutAfter = SIZE_MAX, size_t ADripChunk = 0);
    // Headers with a length, then nothing until Stop() (or ten minutes).
    void StallReply(httplib::Response& AResponse, size_t ALength);
    // Waits up to AMilliseconds; false when the server is stopping.
    bool Pause(int AMilliseconds);
    void Print(const std::string& ALine);

    TDemoOptions FOptions;
    std::string FSetup;        // the setup as served normally
    std::string FFailingSetup; // the setup that exits with the chosen error code
    std::string FSetupTag;     // their strong ETags
    std::string FFailingSetupTag;
    httplib::Server FServer;
    int FPort = 0;
    std::atomic<int> FFaultHits{0};
    std::atomic<unsigned> FAdIndex{0};
    std::mutex FLock;
    std::condition_variable FStopped;
    bool FStopping = false;
};

} // namespace demo

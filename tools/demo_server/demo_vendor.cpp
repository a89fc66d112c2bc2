#include "demo_vendor.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>

namespace demo {

namespace {

constexpr char SetupFileName[] = "tessaly-setup.exe";
// The largest block a reply provider writes at once.
constexpr size_t Block = 64 * 1024;
// A stalled reply gives up after this long even when nobody stops the server.
constexpr int StallLimitMs = 10 * 60 * 1000;
// A paced setup download comes in this many pieces.
constexpr size_t PacedSteps = 20;

// The range test rests on the order of TFault: a new fault of the action processor must be
// declared between StallRequest and HugeReply, or it never hits.
bool IsRequestFault(TFault AFault) {
    return AFault >= TFault::StallRequest && AFault <= TFault::HugeReply;
}

// Relies on the enum order too: a download fault declared after SetupFails would be left out until
// this bound is moved.
bool IsDownloadFault(TFault AFault) {
    return AFault >= TFault::Drop && AFault <= TFault::SetupFails;
}

// Empty text and anything above nine digits fail: "123456789" passes, "1234567890" and "-1" do
// not. Plain comparison of characters keeps the locale out of it.
bool IsDigits(const std::string& AText) {
    return !AText.empty() && AText.size() <= 9 &&
           std::all_of(AText.begin(), AText.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Both texts go into the page as they are, without HTML escaping, so callers must pass finished
// markup.
std::string Page(const std::string& ATitle, const std::string& ABody) {
    return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" + ATitle +
           "</title></head>\n<body style=\"font-family: sans-serif; max-width: 40em; margin: 2em "
           "auto\">\n<h1>" +
           ATitle + "</h1>\n" + ABody + "\n</body></html>\n";
}

// The product site's pages: path, title, text.
const std::map<std::string, std::pair<std::string, std::string>>& SitePages() {
    // Built on the first call and never changed, so pool threads can read it without the lock.
    // Lookups are exact: "/help/" is found, "/help" is not. The redirects in ActionProcessor and
    // Redirector name these keys, so a renamed path must be changed there as well.
    static const std::map<std::string, std::pair<std::string, std::string>> pages = {
        {"/license-policy/",
         {"Tessaly licence agreement (demo)",
          "<p>This is the demo vendor's stand-in for the product's licence agreement.</p>"}},
        {"/privacy-policy/",
         {"Tessaly privacy policy (demo)",
          "<p>This is the demo vendor's stand-in for the product's privacy policy.</p>"}},
        {"/release-notes/",
         {"What's new in Tessaly (demo)",
          "<ul><li>Faster start.</li><li>A new colour scheme.</li><li>Fixes.</li></ul>"}},
        {"/help/", {"Tessaly help (demo)", "<p>Help pages of the demo product.</p>"}},
        {"/faq/", {"Tessaly FAQ (demo)", "<p>Frequent questions about the demo product.</p>"}},
    };
    return pages;
}

// The view-counting image: a transparent GIF of one pixel.
const std::string& PixelGif() {
    // The length is passed explicitly because the data holds zero bytes; without it the string
    // would end at the first one.
    static const std::string gif("GIF89a\x01\x00\x01\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff!\xf9\x04\x01\x00"
                                 "\x00\x00\x00,\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00;",
                                 43);
    return gif;
}

// The text that the vendor's download host may save in place of the setup program: its first line is a
// server error line, in the Windows code page (the dash is 0x97 there, a control character in Latin-1).
const std::string& ServerErrorText() {
    static const std::string text = "error|Downloads are paused for maintenance \x97 please try again in a "
                                    "few minutes.|\r\nThis is not a program.\r\n";
    return text;
}

// The request log shows the GA4 hits without their API secret (the analytics log keeps it: it is what
// the tests check).
std::string WithoutSecret(std::string ATarget) {
    // Works on its own copy of the target. "/mp/collect?api_secret=abc&v=2" becomes
    // "/mp/collect?api_secret=***&v=2".
    const size_t at = ATarget.find("api_secret=");
    // The name must start a parameter, so a longer name that merely ends in these letters does not
    // count as a match.
    if (at != std::string::npos && (at == 0 || ATarget[at - 1] == '?' || ATarget[at - 1] == '&')) {
        // 11 is the length of "api_secret=", so begin is the first character of the value.
        const size_t begin = at + 11;
        // When the secret is the last parameter, find returns npos and min turns that into the end
        // of the text.
        const size_t end = std::min(ATarget.find('&', begin), ATarget.size());
        ATarget.replace(begin, end - begin, "***");
    }
    return ATarget;
}

// A strong ETag of the bytes: their FNV-1a hash.
std::string EntityTag(const std::string& ABytes) {
    uint64_t hash = 0xcbf29ce484222325ull;
    for (const char c : ABytes)
        hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3ull;
    char text[24];
    std::snprintf(text, sizeof text, "\"%016llx\"", static_cast<unsigned long long>(hash));
    return text;
}

// The offset that "Range: bytes=N-" asks for, when If-Range is absent or names ATag; 0 otherwise (the
// whole file). Other range forms are not offered by a download host: ignored.
size_t RangeStart(const httplib::Request& ARequest, const std::string& ATag) {
    const std::string range = ARequest.get_header_value("Range");
    if (range.size() < 8 || range.rfind("bytes=", 0) != 0 || range.back() != '-' || range.size() > 26)
        return 0;
    if (ARequest.has_header("If-Range") && ARequest.get_header_value("If-Range") != ATag)
        return 0;
    const std::string digits = range.substr(6, range.size() - 7);
    if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return 0;
    return static_cast<size_t>(std::strtoull(digits.c_str(), nullptr, 10));
}

} // namespace

const std::vector<TFaultInfo>& Faults() {
    static const std::vector<TFaultInfo> faults = {
        {TFault::Refuse, "refuse", "nothing listens on the port: every connection is refused"},
        {TFault::StallRequest, "stall-request", "the action processor sends its headers, then nothing"},
        {TFault::ErrorReply, "error-reply",
         "the action processor replies \"error|<message>\", the message holding <a href> and <img> markup"},
        {TFault::OtherReply, "other-reply",
         "the action processor replies \"Success|...\" (capital S: neither form, shown whole)"},
        {TFault::NoLinkReply, "no-link-reply", "the action processor replies \"success|Tessaly|\" (no link)"},
        {TFault::EmptyReply, "empty-reply", "the action processor replies with nothing"},
        {TFault::HugeReply, "huge-reply", "the action processor replies with 10 MiB of text"},
        {TFault::Drop, "drop", "each setup download is cut after --drop-at bytes of its reply"},
        {TFault::Stall, "stall", "the setup download sends its headers, then nothing"},
        {TFault::Drip, "drip", "the setup download trickles at --drip-rate bytes per second"},
        {TFault::ErrorPage, "error-page", "the setup download answers 500 with an HTML page"},
        {TFault::NotFound, "404", "the setup download answers 404 with an HTML page"},
        {TFault::NotAProgram, "not-a-program",
         "the setup download is a text whose first line is a server error line (Windows-1252)"},
        {TFault::RedirectLoop, "redirect-loop", "the setup link redirects without end"},
        {TFault::RedirectToHttp, "redirect-to-http", "the setup link redirects to a plain-http address"},
        {TFault::SetupFails, "setup-fails",
         "the served setup exits with --setup-exit-code and installs nothing (0 and 3010 install)"},
    };
    return faults;
}

std::optional<TFault> FaultByName(const std::string& AName) {
    // Names are compared exactly, case included; an unknown name gives an empty optional, which is
    // distinct from TFault::None.
    for (const TFaultInfo& info : Faults())
        if (AName == info.Name)
            return info.Fault;
    return std::nullopt;
}

TDemoVendor::TDemoVendor(TDemoOptions AOptions) : FOptions(std::move(AOptions)) {
    fakesetup::TSetupSettings settings = FOptions.Install;
    settings.PauseMs = FOptions.PaceMs;
    settings.ExitCode = 0;
    FSetup = FOptions.SetupProgram + fakesetup::PayloadTail(FOptions.Product, settings);
    settings.ExitCode = FOptions.SetupExitCode;
    FFailingSetup = FOptions.SetupProgram + fakesetup::PayloadTail(FOptions.Product, settings);
    FSetupTag = EntityTag(FSetup);
    FFailingSetupTag = EntityTag(FFailingSetup);
    if (FOptions.DropAt < 0 || static_cast<size_t>(FOptions.DropAt) >= FSetup.size())
        FOptions.DropAt = static_cast<int64_t>(FSetup.size() / 2);
    FOptions.DripRate = std::max<int64_t>(FOptions.DripRate, 10);

    // httplib's default adds SO_REUSEPORT, with which a second demo server would silently share the port
    // with a forgotten one. SO_REUSEADDR alone still allows a restart right after the last run.
    FServer.set_socket_options([](socket_t ASocket) {
        const int yes = 1;
        setsockopt(ASocket, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&yes), sizeof yes);
    });
    // Stalled and dripping replies hold a thread each; the default pool of eight would run dry.
    FServer.new_task_queue = [] { return new httplib::ThreadPool(64); };
    const auto handler = [this](const httplib::Request& ARequest, httplib::Response& AResponse) {
        Dispatch(ARequest, AResponse);
    };
    FServer.Get(".*", handler);
    FServer.Post(".*", handler);
    if (FOptions.LogRequests || !FOptions.RequestLog.empty())
        FServer.set_logger([this](const httplib::Request& ARequest, const httplib::Response& AResponse) {
            const std::string range = ARequest.get_header_value("Range");
            const std::string line = ARequest.method + " " + WithoutSecret(ARequest.target) +
                                     (range.empty() ? "" : " Range: " + range.substr(0, 40)) + " -> " +
                                     std::to_string(AResponse.status);
            if (FOptions.LogRequests)
                Print(line);
            if (!FOptions.RequestLog.empty()) {
                std::lock_guard lock(FLock);
                std::ofstream(FOptions.RequestLog, std::ios::app | std::ios::binary) << line << '\n';
            }
        });
}

TDemoVendor::~TDemoVendor() {
    // Ends a server that still runs. The thread inside Run() must have been joined before the
    // object goes, because its handlers use the members.
    Stop();
}

int TDemoVendor::Bind(int APort) {
    // With port 0 the system picks the number, and the result is the only way to learn it.
    if (APort == 0)
        FPort = FServer.bind_to_any_port("127.0.0.1");
    else
        FPort = FServer.bind_to_port("127.0.0.1", APort) ? APort : -1;
    // FPort is a plain int that the handlers read through BaseUrl, so it must be set before Run()
    // starts serving.
    return FPort;
}

void TDemoVendor::Run() {
    FServer.listen_after_bind();
}

void TDemoVendor::Stop() {
    {
        // The flag is set under the lock that Pause holds while it tests it. Otherwise a reply
        // could test the flag, miss the notification and then sleep its whole time.
        std::lock_guard lock(FLock);
        FStopping = true;
    }
    // Waiting replies are woken before the server is stopped, so that their pool threads can
    // finish; Run() would otherwise be held up by them.
    FStopped.notify_all();
    FServer.stop();
}

std::string TDemoVendor::BaseUrl() const {
    return "http://127.0.0.1:" + std::to_string(FPort);
}

std::string TDemoVendor::SetupLink(const std::string& AProductId) const {
    // AProductId is put in unchanged, without URL encoding.
    return BaseUrl() + "/download/" + SetupFileName + "?product_id=" + AProductId;
}

void TDemoVendor::Dispatch(const httplib::Request& ARequest, httplib::Response& AResponse) {
    // The setup download answers ranges itself (If-Range included); httplib would cut any reply's body
    // to the range.
    const_cast<httplib::Request&>(ARequest).ranges.clear();
    const std::string& path = ARequest.path;
    if (path == "/quillbox/action_processor.php")
        return ActionProcessor(ARequest, AResponse);
    if (path.rfind("/download/", 0) == 0)
        return Download(ARequest, AResponse);
    if (path == "/qp_redirector.php")
        return Redirector(ARequest, AResponse);
    if (path == "/ads.php" || path.rfind("/ads/", 0) == 0)
        return Ads(ARequest, AResponse);
    if (path == "/mp/collect" || path == "/g/collect")
        return Analytics(ARequest, AResponse);
    if (const auto page = SitePages().find(path); page != SitePages().end())
        return AResponse.set_content(Page(page->second.first, page->second.second),
                                     "text/html; charset=utf-8");
    if (path == "/") {
        std::string links;
        for (const auto& [pagePath, page] : SitePages())
            links += "<li><a href=\"" + pagePath + "\">" + page.first + "</a></li>";
        return AResponse.set_content(
            Page("Tessaly demo vendor",
                 "<p>The local stand-in for the vendor's servers. The mini-installer asks "
                 "<code>/quillbox/action_processor.php</code> for the setup link and downloads "
                 "<code>/download/" +
                     std::string(SetupFileName) + "</code>.</p><ul>" + links + "</ul>"),
            "text/html; charset=utf-8");
    }
    AResponse.status = 404;
    AResponse.set_content(Page("Not Found", "<p>No such page on the demo vendor.</p>"),
                          "text/html; charset=utf-8");
}

void TDemoVendor::ActionProcessor(const httplib::Request& ARequest, httplib::Response& AResponse) {
    const std::string action = ARequest.get_param_value("action");
    if (action == "get_license_page" || action == "get_home_page") {
        AResponse.set_redirect(action == "get_home_page" ? "/" : "/license-policy/");
        return;
    }
    if (action != "get_mini_download")
        return AResponse.set_content("error|Unknown action.", "text/plain; charset=utf-8");

    if (FOptions.PaceMs > 0 && !Pause(FOptions.PaceMs))
        return;
    const std::string productId = ARequest.get_param_value("product_id");
    const std::string link = SetupLink(productId);
    std::string reply;
    if (FaultHits(IsRequestFault(FOptions.Fault))) {
        switch (FOptions.Fault) {
        case TFault::StallRequest:
            return StallReply(AResponse, 64);
        case TFault::ErrorReply:
            reply = "error|Downloads are closed today. See <a href=\"" + BaseUrl() +
                    "/\">our site</a> <img src=\"" + BaseUrl() + "/ads/ad-1.png\"> <b>for details</b>.|";
            break;
        case TFault::OtherReply:
            reply = "Success|Tessaly 2.5.0|" + link;
            break;
        case TFault::NoLinkReply:
            reply = "success|Tessaly 2.5.0|";
            break;
        case TFault::EmptyReply:
            break;
        case TFault::HugeReply:
            reply = "success|Tessaly 2.5.0|" + link + "|";
            reply.resize(10 * 1024 * 1024, 'x');
            break;
        default:
            break;
        }
    } else if (FOptions.Reply) {
        reply = *FOptions.Reply;
        for (size_t at; (at = reply.find("{link}")) != std::string::npos;)
            reply.replace(at, 6, link);
    } else if (!IsDigits(productId)) {
        reply = "error|Unknown product.";
    } else {
        reply = "success|Tessaly 2.5.0|" + link;
    }
    AResponse.set_content(reply, "text/plain; charset=utf-8");
}

void TDemoVendor::Download(const httplib::Request& ARequest, httplib::Response& AResponse) {
    // The hops of a redirect fault are part of the one faulty request.
    if (ARequest.has_param("loop")) {
        const int hop = std::atoi(ARequest.get_param_value("loop").c_str());
        AResponse.set_redirect("/download/" + std::string(SetupFileName) +
                               "?loop=" + std::to_string(hop + 1));
        return;
    }
    const std::string* setup = &FSetup;
    if (!ARequest.has_param("redirected") && FaultHits(IsDownloadFault(FOptions.Fault))) {
        switch (FOptions.Fault) {
        case TFault::Drop:
            return ServeSetup(ARequest, AResponse, &FSetup, static_cast<size_t>(FOptions.DropAt));
        case TFault::Stall:
            return StallReply(AResponse, FSetup.size());
        case TFault::Drip:
            // Resumable, so that every attempt brings bytes the file never held.
            return ServeSetup(ARequest, AResponse, &FSetup, SIZE_MAX,
                              static_cast<size_t>(std::max<int64_t>(1, FOptions.DripRate / 10)));
        case TFault::ErrorPage:
            AResponse.status = 500;
            AResponse.set_content(Page("Internal Server Error", "<p>The download host failed.</p>"),
                                  "text/html; charset=utf-8");
            return;
        case TFault::NotFound:
            AResponse.status = 404;
            AResponse.set_content(Page("Not Found", "<p>No such file on the download host.</p>"),
                                  "text/html; charset=utf-8");
            return;
        case TFault::NotAProgram:
            AResponse.set_content(ServerErrorText(), "text/plain; charset=windows-1252");
            return;
        case TFault::RedirectLoop:
            AResponse.set_redirect("/download/" + std::string(SetupFileName) + "?loop=1");
            return;
        case TFault::RedirectToHttp:
            AResponse.set_redirect(BaseUrl() + "/download/" + SetupFileName + "?redirected=1");
            return;
        case TFault::SetupFails:
            setup = &FFailingSetup;
            break;
        default:
            break;
        }
    }
    ServeSetup(ARequest, AResponse, setup);
}

void TDemoVendor::ServeSetup(const httplib::Request& ARequest, httplib::Response& AResponse,
                             const std::string* ASetup, size_t ACutAfter, size_t ADripChunk) {
    const std::string& tag = ASetup == &FFailingSetup ? FFailingSetupTag : FSetupTag;
    const size_t size = ASetup->size();
    AResponse.set_header("Accept-Ranges", "bytes");
    AResponse.set_header("ETag", tag);
    const size_t from = FOptions.IgnoreRanges ? 0 : RangeStart(ARequest, tag);
    if (from >= size) {
        AResponse.status = 416;
        AResponse.set_header("Content-Range", "bytes */" + std::to_string(size));
        return AResponse.set_content("Range Not Satisfiable", "text/plain");
    }
    if (from > 0) {
        AResponse.status = 206;
        AResponse.set_header("Content-Range", "bytes " + std::to_string(from) + "-" +
                                                  std::to_string(size - 1) + "/" + std::to_string(size));
    }
    AResponse.set_header("Content-Disposition",
                         std::string("attachment; filename=\"") + SetupFileName + "\"");
    // Paced: PacedSteps pieces of the whole setup with a pause before each but the first, so that the
    // bar moves for about PaceMs.
    const size_t piece = ADripChunk > 0 ? ADripChunk : FOptions.PaceMs > 0 ? size / PacedSteps + 1 : Block;
    const int pause = ADripChunk > 0 ? 100 : FOptions.PaceMs / int(PacedSteps);
    AResponse.set_content_provider(size - from, "application/octet-stream",
                                   [=, this](size_t AOffset, size_t ALength, httplib::DataSink& ASink) {
                                       if (AOffset >= ACutAfter)
                                           return false; // the server closes the connection
                                       if (pause > 0 && AOffset > 0 && !Pause(pause))
                                           return false;
                                       const size_t count = std::min({ALength, piece, ACutAfter - AOffset});
                                       return ASink.write(ASetup->data() + from + AOffset, count);
                                   });
}

void TDemoVendor::Redirector(const httplib::Request& ARequest, httplib::Response& AResponse) {
    static const std::map<std::string, std::string> targets = {
        {"get_last_news", "/release-notes/"}, {"get_help", "/help/"}, {"get_faq", "/faq/"}};
    const auto target = targets.find(ARequest.get_param_value("action"));
    // An unknown or absent action leads to the front page rather than to an error.
    AResponse.set_redirect(target == targets.end() ? "/" : target->second);
}

void TDemoVendor::Ads(const httplib::Request& ARequest, httplib::Response& AResponse) {
    const std::string& path = ARequest.path;
    const size_t count = FOptions.AdPictures.size();
    // Without pictures the snippet is not served and the request ends in the 404 below; the test
    // also keeps the modulo from dividing by zero.
    if (path == "/ads.php" && count > 0) {
        // Ads are numbered from 1: with three pictures the calls give 1, 2, 3, 1. The atomic
        // increment gives simultaneous requests different turns.
        const std::string n = std::to_string(FAdIndex++ % count + 1);
        // The value is echoed into HTML, so anything but one to nine digits is replaced by "0".
        const std::string stamp =
            IsDigits(ARequest.get_param_value("cb")) ? ARequest.get_param_value("cb") : "0";
        // The view counter's ampersands are HTML escapes, as the ad network writes them.
        return AResponse.set_content(
            "<div class='ad'><a href='" + BaseUrl() + "/ads/page-" + n + ".html' target='_blank'><img src='" +
                BaseUrl() + "/ads/ad-" + n + ".png' width='500' height='175'></a><img src='" + BaseUrl() +
                "/ads/view.gif?ad=" + n + "&amp;cb=" + stamp + "' width='1' height='1'></div>",
            "text/html; charset=utf-8");
    }
    if (path == "/ads/view.gif")
        return AResponse.set_content(PixelGif(), "image/gif");
    size_t n = 0;
    // sscanf reports a match once the number is read, whatever follows it. Comparing with the
    // rebuilt path rejects "/ads/ad-1.pngx" and "/ads/ad-01.png"; the range test comes before n -
    // 1 is used as an index.
    if (std::sscanf(path.c_str(), "/ads/ad-%zu.png", &n) == 1 && n >= 1 && n <= count &&
        path == "/ads/ad-" + std::to_string(n) + ".png")
        return AResponse.set_content(FOptions.AdPictures[n - 1], "image/png");
    if (std::sscanf(path.c_str(), "/ads/page-%zu.html", &n) == 1 && n >= 1 && n <= count)
        return AResponse.set_content(
            Page("Demo ad " + std::to_string(n), "<p>The page behind an online ad of the demo vendor.</p>"),
            "text/html; charset=utf-8");
    AResponse.status = 404;
    AResponse.set_content(Page("Not Found", "<p>No such ad.</p>"), "text/html; charset=utf-8");
}

void TDemoVendor::Analytics(const httplib::Request& ARequest, httplib::Response& AResponse) {
    if (!FOptions.AnalyticsLog.empty()) {
        std::string body = ARequest.body;
        // Line breaks in the body become spaces, which keeps each hit on one line of the log.
        std::replace_if(
            body.begin(), body.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
        std::lock_guard lock(FLock);
        // Opened and closed for each hit while the lock is held, so the line is written out before
        // the reply goes and hits do not interleave.
        std::ofstream(FOptions.AnalyticsLog, std::ios::app | std::ios::binary)
            << ARequest.method << ' ' << ARequest.target << ' ' << body << '\n';
    }
    // Sent with or without a log: the hit is accepted and the reply has no body.
    AResponse.status = 204;
}

bool TDemoVendor::FaultHits(bool AAimed) {
    if (!AAimed)
        return false;
    // One counter is enough because a run has one fault. With Times = 2, hits 1 and 2 return true
    // and hit 3 returns false; the count is taken even when Times is 0.
    const int hit = ++FFaultHits;
    return FOptions.Times <= 0 || hit <= FOptions.Times;
}

void TDemoVendor::StallReply(httplib::Response& AResponse, size_t ALength) {
    AResponse.set_content_provider(ALength, "application/octet-stream",
                                   [this](size_t, size_t, httplib::DataSink&) {
                                       // The result does not matter: after the time limit or a
                                       // stop, returning false ends the reply.
                                       Pause(StallLimitMs);
                                       return false;
                                   });
}

bool TDemoVendor::Pause(int AMilliseconds) {
    std::unique_lock lock(FLock);
    // The wait gives up FLock while it sleeps, so stalled replies do not block the logs. wait_for
    // returns the flag's value, hence the negation, and a call made after Stop() returns false at
    // once.
    return !FStopped.wait_for(lock, std::chrono::milliseconds(AMilliseconds), [this] { return FStopping; });
}

void TDemoVendor::Print(const std::string& ALine) {
    std::lock_guard lock(FLock);
    // The line and its newline go out in one call, and the flush lets a reader on a pipe see it
    // immediately.
    std::fputs((ALine + "\n").c_str(), stdout);
    std::fflush(stdout);
}

} // namespace demo

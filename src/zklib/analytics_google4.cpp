#include "zklib/analytics_google4.h"

#include <charconv>
#include <cmath>
#include <string_view>
#include <thread>

#include <QByteArray>
#include <QLocale>

#include "zklib/http_client.h"
#include "zklib/net.h"

namespace zk {

namespace {

constexpr char HexDigits[] = "0123456789ABCDEF";

void AppendUnicodeEscape(std::string& AOut, uint32_t ACodeUnit) {
    const char escape[6] = {'\\',
                            'u',
                            HexDigits[(ACodeUnit >> 12) & 0xF],
                            HexDigits[(ACodeUnit >> 8) & 0xF],
                            HexDigits[(ACodeUnit >> 4) & 0xF],
                            HexDigits[ACodeUnit & 0xF]};
    AOut.append(escape, sizeof escape);
}

// Decodes one UTF-8 sequence at AText[AIndex]; advances AIndex. A surrogate code unit in three bytes (how
// JSONString keeps a lone one) gives that unit. A malformed sequence gives U+FFFD and consumes one byte,
// so the writer never loses its place.
uint32_t DecodeUtf8(std::string_view AText, size_t& AIndex) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(AText[i]); };
    const unsigned char lead = byte(AIndex);
    size_t length = 0;
    uint32_t code = 0;
    uint32_t minimum = 0;
    // 0x80..0xC1 and 0xF5..0xFF cannot start a sequence, so length stays 0 and they count as
    // malformed. E2 82 AC takes the three-byte branch: 0x02, then 0x82, then 0x20AC.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, code = lead & 0x1F, minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, code = lead & 0x0F, minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, code = lead & 0x07, minimum = 0x10000;
    }
    // The length is checked before any continuation byte is read, which keeps byte() inside AText.
    // A text ending in E2 82 gives U+FFFD twice, once for each byte.
    if (length == 0 || AIndex + length > AText.size()) {
        ++AIndex;
        return 0xFFFD;
    }
    for (size_t i = 1; i < length; ++i) {
        const unsigned char next = byte(AIndex + i);
        if ((next & 0xC0) != 0x80) {
            ++AIndex;
            return 0xFFFD;
        }
        code = (code << 6) | (next & 0x3F);
    }
    // Rejects overlong forms and codes beyond Unicode: E0 80 80 decodes to 0, below the minimum
    // 0x800, and F4 90 80 80 decodes to 0x110000.
    if (code < minimum || code > 0x10FFFF) {
        ++AIndex;
        return 0xFFFD;
    }
    AIndex += length;
    return code;
}

void AppendString(std::string_view AText, std::string& AOut) {
    AOut += '"';
    size_t i = 0;
    while (i < AText.size()) {
        // Copy the run of characters that need no escape in one step.
        size_t run = i;
        while (run < AText.size()) {
            const unsigned char c = static_cast<unsigned char>(AText[run]);
            if (c < 0x20 || c >= 0x80 || c == '"' || c == '\\')
                break;
            ++run;
        }
        AOut.append(AText.data() + i, run - i);
        i = run;
        if (i == AText.size())
            break;

        const unsigned char c = static_cast<unsigned char>(AText[i]);
        if (c >= 0x80) {
            const uint32_t code = DecodeUtf8(AText, i);
            if (code >= 0x10000) {
                // Two UTF-16 code units, each escaped.
                const uint32_t offset = code - 0x10000;
                AppendUnicodeEscape(AOut, 0xD800 + (offset >> 10));
                AppendUnicodeEscape(AOut, 0xDC00 + (offset & 0x3FF));
            } else {
                AppendUnicodeEscape(AOut, code);
            }
            // DecodeUtf8 has already moved i past the sequence; the ++i below would skip a
            // character.
            continue;
        }
        switch (c) {
        case '"':
            AOut += "\\\"";
            break;
        case '\\':
            AOut += "\\\\";
            break;
        case '\b':
            AOut += "\\b";
            break;
        case '\t':
            AOut += "\\t";
            break;
        case '\n':
            AOut += "\\n";
            break;
        case '\f':
            AOut += "\\f";
            break;
        case '\r':
            AOut += "\\r";
            break;
        default:
            AppendUnicodeEscape(AOut, c);
            break;
        }
        ++i;
    }
    AOut += '"';
}

template <class N> void AppendInteger(N AValue, std::string& AOut) {
    // The longest 64-bit values, signed or unsigned, take 20 characters, so the conversion always
    // fits. to_chars writes no terminator; result.ptr marks the end.
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, AValue);
    AOut.append(buffer, result.ptr);
}

void AppendDouble(double AValue, std::string& AOut) {
    // JSON has no NaN or infinity.
    if (!std::isfinite(AValue)) {
        AOut += "null";
        return;
    }
    // The shortest text that reads back as the same number, by the double-conversion inside Qt:
    // std::to_chars would add its 100 KiB of tables to the Windows program.
    const QByteArray text = QByteArray::number(AValue, 'g', QLocale::FloatingPointShortest);
    AOut.append(text.constData(), size_t(text.size()));
}

} // namespace

// A high surrogate followed by a low one becomes one four-byte sequence; any other surrogate is
// encoded alone, e.g. 0xD83D as ED A0 BD. That is not valid UTF-8, and the JSON library's own
// dump() throws on it by default, so a tree holding such text has to be written with GA4JSONText.
std::string JSONString(const QString& AText) {
    std::string result;
    result.reserve(size_t(AText.size()));
    const qsizetype n = AText.size();
    for (qsizetype i = 0; i < n; ++i) {
        uint32_t code = AText[i].unicode();
        if (QChar::isHighSurrogate(code) && i + 1 < n && AText[i + 1].isLowSurrogate())
            code = QChar::surrogateToUcs4(char16_t(code), AText[++i].unicode());
        if (code < 0x80) {
            result += char(code);
        } else if (code < 0x800) {
            result += char(0xC0 | (code >> 6));
            result += char(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            // A lone surrogate too: the writer gives it back as its own \u escape.
            result += char(0xE0 | (code >> 12));
            result += char(0x80 | ((code >> 6) & 0x3F));
            result += char(0x80 | (code & 0x3F));
        } else {
            result += char(0xF0 | (code >> 18));
            result += char(0x80 | ((code >> 12) & 0x3F));
            result += char(0x80 | ((code >> 6) & 0x3F));
            result += char(0x80 | (code & 0x3F));
        }
    }
    return result;
}

// Calls itself for each member and element, so the stack depth follows the nesting of the value.
// Commas go before every item but the first, which leaves empty containers as {} and [].
void AppendGA4JSONText(const TJSONValue& AValue, std::string& AOut) {
    using value_t = TJSONValue::value_t;
    switch (AValue.type()) {
    case value_t::object: {
        AOut += '{';
        bool first = true;
        // The container itself: a repeated name stands as often as it was added.
        for (const auto& [name, member] : AValue.get_ref<const TJSONValue::object_t&>()) {
            if (!first)
                AOut += ',';
            first = false;
            AppendString(name, AOut);
            AOut += ':';
            AppendGA4JSONText(member, AOut);
        }
        AOut += '}';
        break;
    }
    case value_t::array: {
        AOut += '[';
        bool first = true;
        for (const auto& element : AValue.get_ref<const TJSONValue::array_t&>()) {
            if (!first)
                AOut += ',';
            first = false;
            AppendGA4JSONText(element, AOut);
        }
        AOut += ']';
        break;
    }
    case value_t::string:
        AppendString(AValue.get_ref<const TJSONValue::string_t&>(), AOut);
        break;
    case value_t::boolean:
        AOut += AValue.get<bool>() ? "true" : "false";
        break;
    case value_t::number_integer:
        AppendInteger(AValue.get<TJSONValue::number_integer_t>(), AOut);
        break;
    case value_t::number_unsigned:
        AppendInteger(AValue.get<TJSONValue::number_unsigned_t>(), AOut);
        break;
    case value_t::number_float:
        AppendDouble(AValue.get<double>(), AOut);
        break;
    case value_t::null:
    case value_t::binary:
    case value_t::discarded:
        AOut += "null";
        break;
    }
}

std::string GA4JSONText(const TJSONValue& AValue) {
    std::string text;
    text.reserve(256);
    AppendGA4JSONText(AValue, text);
    return text;
}

// ---- TGA4EventBuilder -----------------------------------------------------------------------------------

TGA4EventBuilder::TGA4EventBuilder(const QString& AClientID)
    : FJSON(std::make_unique<TJSONValue>(TJSONValue::object())) {
    auto& root = FJSON->get_ref<TJSONValue::object_t&>();
    root.emplace_back("client_id", JSONString(AClientID));
    root.emplace_back("events", TJSONValue::array());
    // The object stores its members in a vector, so a later append to root could move them and
    // leave FEvents dangling. "events" must stay the last member added.
    FEvents = &root.back().second;
}

TGA4EventBuilder::~TGA4EventBuilder() = default;

TGA4EventBuilder& TGA4EventBuilder::AddEvent(const QString& AName) {
    auto& events = FEvents->get_ref<TJSONValue::array_t&>();
    TJSONValue event = TJSONValue::object();
    event.get_ref<TJSONValue::object_t&>().emplace_back("name", JSONString(AName));
    events.push_back(std::move(event));
    // push_back may move the earlier events to new memory, so the pointer is taken afresh each
    // time. A pointer obtained earlier from JSONCurrentEvent() may be stale after this call.
    FCurrentEvent = &events.back();
    // Without this reset the next parameter would go to the previous event, or through a dangling
    // pointer.
    FCurrentParams = nullptr;
    return *this;
}

TGA4EventBuilder& TGA4EventBuilder::AddValue(const QString& AName, TJSONValue&& AValue) {
    if (!FCurrentEvent)
        return *this;
    // "params" is created on first use, so an event without parameters has no such member. Nothing
    // is appended to the event after it, which keeps FCurrentParams valid until the next AddEvent.
    if (!FCurrentParams) {
        auto& event = FCurrentEvent->get_ref<TJSONValue::object_t&>();
        event.emplace_back("params", TJSONValue::object());
        FCurrentParams = &event.back().second;
    }
    // Appended to the container directly: the map's own insert would merge a repeated name.
    FCurrentParams->get_ref<TJSONValue::object_t&>().emplace_back(JSONString(AName), std::move(AValue));
    return *this;
}

TGA4EventBuilder& TGA4EventBuilder::AddParam(const QString& AName, const QString& AValue) {
    return AddValue(AName, TJSONValue(JSONString(AValue)));
}

TGA4EventBuilder& TGA4EventBuilder::AddParam(const QString& AName, int32_t AValue) {
    // The cast selects the signed integer kind, so the value is written bare: 5 here, but "5"
    // through the text overload.
    return AddValue(AName, TJSONValue(static_cast<TJSONValue::number_integer_t>(AValue)));
}

TGA4EventBuilder& TGA4EventBuilder::AddParam(const QString& AName, int64_t AValue) {
    return AddValue(AName, TJSONValue(static_cast<TJSONValue::number_integer_t>(AValue)));
}

TGA4EventBuilder& TGA4EventBuilder::AddParam(const QString& AName, double AValue) {
    return AddValue(AName, TJSONValue(AValue));
}

// ---- TGA4_SendThread ------------------------------------------------------------------------------------

TGA4_SendThread::TGA4_SendThread(int ARetryPause)
    : FRetryPause(ARetryPause),
      FQueue(std::make_unique<TZkThreadedQueue<TGA4_SendData>>(QueueDepth, INFINITE, INFINITE)),
      FHTTP(std::make_unique<THTTPClient>()) {
    FHTTP->SetUserAgent(BrowserUserAgent());
    // Must stay last: the new thread enters Execute at once and uses the queue and the client.
    Start();
}

TGA4_SendThread::~TGA4_SendThread() {
    BeforeDestruction();
    if (FQueue)
        FQueue->DoShutDown();
    // The running item's request is aborted and its remaining attempts fail at once, without pauses.
    TerminateAndWaitFor();
    if (FQueue && FQueue->QueueSize() > 0)
        HLog(SafeFormat(QStringLiteral("Application activity records remains in queue: %d"),
                        {FQueue->QueueSize()}),
             QStringLiteral("Execute on terminated"));
    FHTTP.reset();
    FData.clear();
    FQueue.reset();
}

// The queued item holds its own strings. Conversion to UTF-8 is left to the sender thread.
void TGA4_SendThread::AddEvent(const QString& AUrl, const QString& APayload) {
    if (FQueue)
        FQueue->PushItem(TGA4_SendData{AUrl, APayload});
}

int TGA4_SendThread::QueueSize() const {
    return FQueue ? FQueue->QueueSize() : 0;
}

// Runs on the thread that calls Terminate, possibly during a post, and more than once. Terminate
// sets the terminated flag first, so the sender sees it when it wakes.
void TGA4_SendThread::TerminatedSet() {
    TZkThread::TerminatedSet();
    if (FQueue && !FQueue->ShutDown())
        FQueue->DoShutDown();
    // A closed program must not wait minutes for an unreachable collection host: the request in progress
    // ends now, and the item's remaining attempts fail at once.
    if (FHTTP)
        FHTTP->Abort();
}

void TGA4_SendThread::Execute() {
    while (!HIsTerminated(this) && FQueue && !FQueue->ShutDown()) {
        // An exception that left Execute would end the thread; the queue would then fill up and
        // block callers in AddEvent.
        try {
            ProcessItem();
        } catch (...) {
            // Background work with nothing to tell anyone: the next item is taken.
        }
        std::this_thread::yield();
    }
}

void TGA4_SendThread::ProcessItem() {
    TGA4_SendData item;
    if (!FQueue->HPopItem(item) || FQueue->ShutDown())
        return;
    // Counts the item on every way out below, exceptions included. It stands after the pop check,
    // so a pop that yields nothing is not counted.
    struct TDone {
        std::atomic<int>& Count;
        ~TDone() { ++Count; }
    } done{FProcessedItems};
    if (TrimBlank(item.Url).isEmpty())
        return;
    // The pause follows the last failure too: with the default 5000 ms an undeliverable item holds
    // up the queue for at least 25 seconds.
    for (int attempt = 0; attempt < AttemptCount; ++attempt) {
        if (SendToGoogleAnalytic(item))
            return;
        // Cut short, and skipped for the rest, once the thread is told to terminate.
        HSleep(FRetryPause);
    }
    HLog(QStringLiteral("Cant send application activity to Google Analytics: ") + item.Payload,
         QStringLiteral("Execute"));
}

// Standard exceptions become false here so that ProcessItem can retry; one that escaped would end
// the item after a single attempt.
bool TGA4_SendThread::SendToGoogleAnalytic(const TGA4_SendData& AItem) {
    try {
        // resize(0) keeps the allocated memory for the next body, which clear() would release.
        FData.resize(0);
        FData.append(AItem.Payload.toUtf8());
        // A page view has no body and is posted without a content type.
        const QString contentType = FData.isEmpty() ? QString() : QStringLiteral("application/json");
        // The reply's body is not kept.
        const THTTPResponse response = FHTTP->Post(AItem.Url, FData, contentType, [](const char*, size_t) {});
        return IsSuccessStatusCode(response.StatusCode());
    } catch (const std::exception& E) {
        ExceptionLog(E, QStringLiteral("SendToGoogleAnalytic"));
    }
    return false;
}

} // namespace zk

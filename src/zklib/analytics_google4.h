#pragma once
// Zk.Analytics.Google4: the Google Analytics 4 Measurement Protocol body (TGA4EventBuilder), its
// compact ASCII writer (GA4JSONText), and the background sender thread (TGA4_SendThread).
//
// A builder belongs to one thread at a time; it raises nothing for any input. The writer is a pure
// function. The sender's AddEvent may be called from any thread at once (the queue's lock is the only
// shared state); it blocks only while 1000 items wait. Network failures never reach a caller: the sender
// retries, then drops the item with one debugger output line.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include <QByteArray>
#include <QString>

#include <nlohmann/json.hpp>

#include "zklib/classes.h"
#include "zklib/generics.h"
#include "zklib/logs.h"

namespace zk {

// The JSON object model of the body: members keep their insertion order.
using TJSONValue = nlohmann::ordered_json;

// Compact text of AValue, members in insertion order (a repeated name stands twice). Inside strings
// '"' and '\' get a backslash; \b \t \n \f \r are short escapes; every other character below U+0020
// and every UTF-16 code unit above U+007F becomes \u with four upper-case hex digits; the slash stays.
// The result is plain ASCII. Invalid UTF-8 in a string is written as U+FFFD.
std::string GA4JSONText(const TJSONValue& AValue);
// A text for the model that keeps every UTF-16 code unit of AText, a lone surrogate too (UTF-8, with a
// lone surrogate in the three bytes of its code unit), so that the writer escapes exactly AText's units.
std::string JSONString(const QString& AText);
// The same, appended to AOut.
void AppendGA4JSONText(const TJSONValue& AValue, std::string& AOut);

// One Measurement Protocol body: {"client_id":...,"events":[{"name":...,"params":{...}},...]}.
class TGA4EventBuilder : public TLogHelpers<TGA4EventBuilder> {
public:
    explicit TGA4EventBuilder(const QString& AClientID);
    virtual ~TGA4EventBuilder();
    TGA4EventBuilder(const TGA4EventBuilder&) = delete;
    TGA4EventBuilder& operator=(const TGA4EventBuilder&) = delete;

    // Appends an event named AName and makes it the current one; its "params" appear with its first
    // parameter.
    TGA4EventBuilder& AddEvent(const QString& AName);
    // Adds a parameter to the current event, in order, without looking for a repeated name. Without a
    // current event the parameter is dropped (callers always add an event first).
    TGA4EventBuilder& AddParam(const QString& AName, const QString& AValue);
    TGA4EventBuilder& AddParam(const QString& AName, int32_t AValue);
    TGA4EventBuilder& AddParam(const QString& AName, int64_t AValue);
    TGA4EventBuilder& AddParam(const QString& AName, double AValue);

    const TJSONValue& JSON() const { return *FJSON; }
    const TJSONValue& JSONEvents() const { return *FEvents; }
    // The event added last, or null before the first AddEvent.
    const TJSONValue* JSONCurrentEvent() const { return FCurrentEvent; }

    // The body as GA4JSONText writes it.
    std::string ToJSONText() const { return GA4JSONText(*FJSON); }

private:
    TGA4EventBuilder& AddValue(const QString& AName, TJSONValue&& AValue);

    std::unique_ptr<TJSONValue> FJSON;
    TJSONValue* FEvents = nullptr;        // inside FJSON
    TJSONValue* FCurrentEvent = nullptr;  // the last element of FEvents
    TJSONValue* FCurrentParams = nullptr; // "params" of FCurrentEvent, once it has one
};

// One queued request: the full address (query included) and the body, which may be empty.
struct TGA4_SendData {
    QString Url;
    QString Payload;
};

class THTTPClient;

// The long-lived sender: callers queue an address and a body; the thread posts them one at a time, in
// queue order, with one reused client and body buffer. A failed post (transport error or a status
// outside 200..299) is tried five times, with a pause of ARetryPause ms after each failure (cut short
// once the thread is told to terminate); then the item is dropped with one debugger output line. An item
// with a blank address is dropped without a request. Termination (and destruction) shuts the queue down
// and aborts the request in progress; the running item's remaining attempts then fail at once, without
// pauses or network. Destruction reports the items left unsent on the debugger output.
class TGA4_SendThread : public TZkThread, public TLogHelpers<TGA4_SendThread> {
public:
    using TGA4_SendData = zk::TGA4_SendData;
    static constexpr int QueueDepth = 1000;
    static constexpr int AttemptCount = 5;
    static constexpr int DefaultRetryPause = 5000;

    // Starts at once. Raises ENetHTTPClientException when the HTTP client cannot be made.
    explicit TGA4_SendThread(int ARetryPause = DefaultRetryPause);
    ~TGA4_SendThread() override;

    // Any thread. Blocks while the queue is full; stores nothing once the queue is shut down.
    void AddEvent(const QString& AUrl, const QString& APayload);
    // Items waiting (not counting one being sent).
    int QueueSize() const;
    // Items taken from the queue and finished with: sent, given up or dropped.
    int ProcessedItems() const { return FProcessedItems.load(); }

protected:
    void Execute() override;
    // Wakes the sender out of its waiting pop by shutting the queue down, and aborts its client.
    void TerminatedSet() override;

private:
    void ProcessItem();
    bool SendToGoogleAnalytic(const TGA4_SendData& AItem);

    const int FRetryPause;
    std::atomic<int> FProcessedItems{0};
    // Freed in reverse order: the client, the body buffer, the queue.
    std::unique_ptr<TZkThreadedQueue<TGA4_SendData>> FQueue;
    QByteArray FData;
    std::unique_ptr<THTTPClient> FHTTP;
};

} // namespace zk

#pragma once
// The cancel source of a worker: the modal result that a Cancel button of the window carries.
//
// The window thread writes the result; any worker reads it without a lock (atomic). A result of
// Cancel or Abort means the user has cancelled. Nothing here raises.

#include <atomic>
#include <cstdint>

namespace mi {

// The toolkit's modal results, numbered as the dialogs and buttons report them.
enum TModalResult : int32_t {
    mrNone = 0,
    mrOk = 1,
    mrCancel = 2,
    mrAbort = 3,
    mrRetry = 4,
    mrIgnore = 5,
    mrYes = 6,
    mrNo = 7,
    mrClose = 8,
    mrHelp = 9,
    mrTryAgain = 10,
    mrContinue = 11,
    mrAll = 12,
    mrNoToAll = 13,
    mrYesToAll = 14,
};

class TCancelSource {
public:
    TModalResult ModalResult() const { return FModalResult.load(std::memory_order_relaxed); }
    void SetModalResult(TModalResult AValue) { FModalResult.store(AValue, std::memory_order_relaxed); }
    // True for Cancel and Abort: the worker that watches this source stops.
    bool IsCancelled() const {
        const TModalResult result = ModalResult();
        return result == mrCancel || result == mrAbort;
    }

private:
    std::atomic<TModalResult> FModalResult{mrNone};
};

// A source that may be absent (null) counts as not cancelled.
inline bool IsCancelled(const TCancelSource* ASource) {
    return ASource && ASource->IsCancelled();
}

} // namespace mi

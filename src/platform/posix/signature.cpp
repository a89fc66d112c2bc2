#include "../platform.h"

namespace platform {

// Linux builds are for development and the demo: ELF files carry no signature that names a publisher,
// so a named publisher can never be confirmed here.
bool VerifySetupSignature(const std::string& /*APath*/, const std::string& AExpectedPublisher,
                          std::string* AError) {
    if (AExpectedPublisher.empty())
        return true;
    if (AError)
        *AError = "This system cannot check code signatures, so the publisher \"" + AExpectedPublisher +
                  "\" cannot be confirmed.";
    return false;
}

} // namespace platform

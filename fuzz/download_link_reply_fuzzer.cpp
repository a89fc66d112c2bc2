// The action processor's reply to the download-link request, as the road takes it: the body's bytes
// decoded as the request worker decodes them, split into a link or a message, and the link rule.
// Input: the reply body.
//
// A reply is a link only when its first field is exactly "success" and it has a third field, which is
// the link; anything else gives a message that is never blank, the second field of an "error" reply
// when that is not blank.

#include "fuzz_support.h"
#include "miniinstaller/install_support.h"
#include "zklib/sysutils.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize) {
    const QString reply = QString::fromLocal8Bit(fuzz::BytesOf(AData, ASize));
    const QStringList fields = reply.split(u'|');
    const mi::TDownloadLinkReply parsed = mi::ParseDownloadLinkReply(reply);
    const QString detail = QStringLiteral("reply: ") + reply.left(200);

    FUZZ_CHECK(parsed.Success == (fields.size() >= 3 && fields[0] == u"success"), detail);
    if (parsed.Success) {
        FUZZ_CHECK(parsed.Link == fields[2], detail);
        mi::IsAcceptedDownloadLink(parsed.Link);
        return 0;
    }
    FUZZ_CHECK(parsed.Link.isEmpty(), detail);
    FUZZ_CHECK(!zk::TrimBlank(parsed.Message).isEmpty(), detail);
    if (fields.size() >= 2 && fields[0] == u"error" && !zk::TrimBlank(fields[1]).isEmpty())
        FUZZ_CHECK(parsed.Message == fields[1], detail);
    return 0;
}

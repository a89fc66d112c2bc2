// TURI and AddQueryParam. Input: an address, then NUL-separated field names and values to add
// ("https://host/p?a=1" NUL "tag" NUL "a b&c").
//
// Parsing either raises ENetURIException or gives a host; the query encoding gives ASCII without blanks,
// quotes or angle brackets that decodes back to the text's UTF-8 (unless the text held an escape
// already, when it is kept as it stands); added fields come last, in order.

#include <QRegularExpression>

#include "fuzz_support.h"
#include "zklib/redirector.h"

namespace {

void CheckEncoding(const QString& AText) {
    static const QRegularExpression escape(QStringLiteral("%[0-9A-Fa-f]{2}"));
    const QString encoded = zk::EncodeQueryText(AText);
    if (escape.match(AText).hasMatch()) {
        FUZZ_CHECK(encoded == AText, AText);
        return;
    }
    for (const QChar c : encoded)
        FUZZ_CHECK(c.unicode() > 32 && c.unicode() < 127 && !QStringLiteral("\"#'<>").contains(c), encoded);
    FUZZ_CHECK(QByteArray::fromPercentEncoding(encoded.toLatin1()) == AText.toUtf8(), encoded);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize) {
    const QStringList parts = fuzz::PartsOf(fuzz::BytesOf(AData, ASize));
    zk::TURI uri;
    try {
        uri = zk::TURI::Parse(parts[0]);
    } catch (const zk::ENetURIException&) {
        uri = zk::TURI::Parse(QStringLiteral("https://www.example.invalid/qp_redirector.php"));
    }
    FUZZ_CHECK(!uri.Host.isEmpty() && uri.Port >= -1 && uri.Port <= 65535, parts[0]);

    const size_t before = uri.Params.size();
    for (qsizetype i = 1; i < parts.size(); i += 2) {
        const QString& name = parts[i];
        const QString value = i + 1 < parts.size() ? parts[i + 1] : QString();
        CheckEncoding(name);
        CheckEncoding(value);
        zk::AddQueryParam(uri, name, value);
        FUZZ_CHECK(uri.Params.back().Name == zk::EncodeQueryText(name) &&
                       uri.Params.back().Value == zk::EncodeQueryText(value),
                   name);
    }
    FUZZ_CHECK(uri.Params.size() == before + size_t(parts.size() / 2), parts[0]);

    const QString text = uri.ToString();
    FUZZ_CHECK(text.startsWith(uri.Scheme + QStringLiteral("://") + uri.Host), text);
    if (!uri.Params.empty())
        FUZZ_CHECK(text.contains(u'?' + uri.Query()), text);
    return 0;
}

// The ad server's reply and the helper that cuts it: ParseAddReply over the input's bytes, and
// ExtractBetween over its NUL-separated parts (text, start marker, end marker).
//
// A value that ExtractBetween gives stands right after the first start marker, is never empty and is
// followed by the end marker, which does not occur earlier from its second character on. The reply's
// fields are such values (the view-counting one without "amp;").

#include "fuzz_support.h"
#include "miniinstaller/adds_downloader.h"

namespace {

void CheckExtract(const QString& AText, const QString& AStart, const QString& AEnd, const QString& AValue) {
    const QString detail = QStringLiteral("text: ") + AText.left(200);
    if (AValue.isEmpty())
        return;
    const qsizetype start = AText.indexOf(AStart);
    FUZZ_CHECK(start >= 0, detail);
    const qsizetype valueStart = start + AStart.size();
    FUZZ_CHECK(AText.mid(valueStart, AValue.size()) == AValue, detail);
    FUZZ_CHECK(AText.indexOf(AEnd, valueStart + 1) == valueStart + AValue.size(), detail);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize) {
    const QByteArray bytes = fuzz::BytesOf(AData, ASize);

    const mi::TAddReply reply = mi::ParseAddReply(bytes);
    FUZZ_CHECK(!reply.ViewDummyImgUrl.contains(QStringLiteral("amp;")), reply.ViewDummyImgUrl);
    const QString text = QString::fromUtf8(bytes.startsWith("\xEF\xBB\xBF") ? bytes.mid(3) : bytes);
    CheckExtract(text, QStringLiteral("<a href='"), QStringLiteral("'"), reply.Url);
    CheckExtract(text, QStringLiteral("<img src='"), QStringLiteral("'"), reply.PictureUrl);

    const QStringList parts = fuzz::PartsOf(bytes);
    if (parts.size() >= 3) {
        const QString value = mi::ExtractBetween(parts[0], parts[1], parts[2]);
        CheckExtract(parts[0], parts[1], parts[2], value);
    }
    return 0;
}

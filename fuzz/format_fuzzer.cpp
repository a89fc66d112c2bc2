// Format and SafeFormat: a template and up to five typed arguments. Input: the template, then one NUL-
// separated part per argument, its first letter the type ("s" text, "i" 32-bit, "c" unsigned 32-bit,
// "l" 64-bit, "u" unsigned 64-bit) and the rest its value ("%5d of %s" NUL "i42" NUL "sfiles").
//
// Format may only raise EConvertError; SafeFormat never raises and gives the template back exactly when
// Format raised; no result outgrows what the bounded widths allow.

#include <vector>

#include "fuzz_support.h"
#include "zklib/sysutils.h"

using zk::TVarRec;

namespace {

TVarRec ArgumentOf(const QString& APart) {
    const QChar type = APart.isEmpty() ? QChar(u's') : APart[0];
    const QString value = APart.mid(1);
    switch (type.unicode()) {
    case u'i':
        return TVarRec(int32_t(value.toLongLong()));
    case u'c':
        return TVarRec(uint32_t(value.toULongLong()));
    case u'l':
        return TVarRec(int64_t(value.toLongLong()));
    case u'u':
        return TVarRec(uint64_t(value.toULongLong()));
    default:
        return TVarRec(value);
    }
}

// The argument list is an initializer list: one call per count.
template <class F> QString Call(F AFormat, const QString& ATemplate, const std::vector<TVarRec>& A) {
    switch (A.size()) {
    case 0:
        return AFormat(ATemplate, {});
    case 1:
        return AFormat(ATemplate, {A[0]});
    case 2:
        return AFormat(ATemplate, {A[0], A[1]});
    case 3:
        return AFormat(ATemplate, {A[0], A[1], A[2]});
    case 4:
        return AFormat(ATemplate, {A[0], A[1], A[2], A[3]});
    default:
        return AFormat(ATemplate, {A[0], A[1], A[2], A[3], A[4]});
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize) {
    const QStringList parts = fuzz::PartsOf(fuzz::BytesOf(AData, ASize));
    const QString& formatText = parts[0];
    std::vector<TVarRec> arguments;
    for (qsizetype i = 1; i < parts.size() && arguments.size() < 5; ++i)
        arguments.push_back(ArgumentOf(parts[i]));
    qsizetype argumentChars = 0;
    for (const TVarRec& argument : arguments)
        if (const auto* s = std::get_if<QString>(&argument.Value()))
            argumentChars += s->size();

    bool raised = false;
    QString formatted;
    try {
        formatted =
            Call([](const QString& F, zk::TVarRecs A) { return zk::Format(F, A); }, formatText, arguments);
    } catch (const zk::EConvertError&) {
        raised = true;
    }
    const QString safe =
        Call([](const QString& F, zk::TVarRecs A) { return zk::SafeFormat(F, A); }, formatText, arguments);
    FUZZ_CHECK(safe == (raised ? formatText : formatted), formatText);
    if (!raised) {
        // Each conversion takes at least two characters of the template and yields at most a bounded
        // width, an argument's text or a 64-bit number with its sign.
        const qsizetype conversions = formatText.count(u'%');
        const qsizetype bound =
            formatText.size() + conversions * (zk::MaxFormatWidth + 21) + conversions * argumentChars;
        FUZZ_CHECK(formatted.size() <= bound, formatText);
    }
    return 0;
}

#include "zklib/fmx/shown_text.h"

#include <QChar>

namespace zk {

namespace {

bool IsMark(char32_t ACodePoint) {
    switch (QChar::category(ACodePoint)) {
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
        return true;
    default:
        return false;
    }
}

} // namespace

QString ShownText(const QString& AText) {
    const QChar* data = AText.constData();
    const qsizetype size = AText.size();
    QString result;
    qsizetype copied = 0; // AText before this is in result, less the marks dropped
    bool dropped = false;
    int run = 0;
    for (qsizetype i = 0; i < size;) {
        char32_t codePoint = data[i].unicode();
        qsizetype length = 1;
        if (data[i].isHighSurrogate() && i + 1 < size && data[i + 1].isLowSurrogate()) {
            codePoint = QChar::surrogateToUcs4(data[i], data[i + 1]);
            length = 2;
        }
        if (!IsMark(codePoint)) {
            run = 0;
        } else if (++run > MaxShownMarks) {
            if (!dropped) {
                result.reserve(size);
                dropped = true;
            }
            result.append(data + copied, i - copied);
            copied = i + length;
        }
        i += length;
    }
    if (!dropped)
        return AText;
    result.append(data + copied, size - copied);
    result.squeeze();
    return result;
}

} // namespace zk

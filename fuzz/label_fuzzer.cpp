// The formatted label's markup: the tag scan alone, against a plain reading of the grammar, and the
// label's formatting pass over the same text. Input: the label's text with its markup.
//
// The pass must show exactly the text that the scan leaves, every attributed range and every link must
// lie inside that text, and laying it out, hit-testing and drawing it must hold up.

#include <QImage>
#include <QPainter>

#include "fuzz_support.h"
#include "zklib/fmx/labels.h"

using zk::TCustomFormatLabel;

namespace {

zk::TFormatLabel* GLabel = nullptr;

struct TScannedTag {
    bool IsStartTag;
    QString Name;
    int32_t StartPos;
    QList<TCustomFormatLabel::TAttribute> Attributes;
    friend bool operator==(const TScannedTag&, const TScannedTag&) = default;
};

// The markup grammar, read the plain way: each tag is cut out of the text (a line break put in place of
// "br" and "p") and the search starts again from the beginning. The label's one-pass scan must agree.
bool ReferenceNextTag(QString& AText, TScannedTag& ATag) {
    const qsizetype start = AText.indexOf(u'<');
    if (start < 0)
        return false;
    qsizetype pos = start + 1;
    const auto letters = [&] {
        const qsizetype from = pos;
        while (pos < AText.size() && AText[pos].isLetter())
            ++pos;
        return AText.mid(from, pos - from).toLower();
    };
    const auto blanks = [&] {
        while (pos < AText.size() && AText[pos].isSpace())
            ++pos;
    };
    ATag = {true, {}, 0, {}};
    if (pos < AText.size() && AText[pos] == u'/') {
        ATag.IsStartTag = false;
        ++pos;
    }
    ATag.Name = letters();
    if (ATag.Name.isEmpty())
        return false;
    blanks();
    if (ATag.IsStartTag) {
        if (pos < AText.size() && AText[pos] == u'/')
            ++pos;
        while (pos < AText.size() && AText[pos] != u'>') {
            TCustomFormatLabel::TAttribute attribute;
            attribute.Name = letters();
            blanks();
            if (pos >= AText.size() || AText[pos] != u'=')
                return false;
            ++pos;
            blanks();
            if (pos >= AText.size() || AText[pos] != u'"')
                return false;
            const qsizetype closing = AText.indexOf(u'"', pos + 1);
            if (closing < 0)
                return false;
            attribute.Value = AText.mid(pos + 1, closing - pos - 1);
            pos = closing + 1;
            blanks();
            ATag.Attributes.append(attribute);
        }
    }
    if (pos >= AText.size() || AText[pos] != u'>')
        return false;
    AText.remove(start, pos - start + 1);
    ATag.StartPos = int32_t(start);
    if (ATag.Name == u"br" || ATag.Name == u"p")
        AText.insert(start, QStringLiteral("\r\n"));
    return true;
}

TScannedTag Scanned(const TCustomFormatLabel::TTag& ATag) {
    return {ATag.IsStartTag, ATag.Name, ATag.StartPos, ATag.Attributes};
}

QString Describe(const QString& AMarkup) {
    return QStringLiteral("markup: ") + AMarkup.left(200);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::EnsureApplication();
    fuzz::QuietDebugOutput();
    GLabel = new zk::TFormatLabel;
    GLabel->resize(320, 80);
    GLabel->setWordWrap(true);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize) {
    const QString markup = fuzz::TextOf(fuzz::BytesOf(AData, ASize));

    // The label's scan in one pass, its scan that cuts the tag out, and the plain reading: the same tags
    // at the same places, and the same text left.
    QString reference = markup;
    QString cut = markup;
    QString scanned;
    qsizetype position = 0;
    TScannedTag expected;
    TCustomFormatLabel::TTag tag;
    TCustomFormatLabel::TTag cutTag;
    for (;;) {
        const bool more = ReferenceNextTag(reference, expected);
        FUZZ_CHECK(TCustomFormatLabel::GetNextTag(markup, position, scanned, tag) == more, Describe(markup));
        FUZZ_CHECK(TCustomFormatLabel::GetNextTag(cut, cutTag) == more, Describe(markup));
        if (!more)
            break;
        FUZZ_CHECK(Scanned(tag) == expected && Scanned(cutTag) == expected,
                   Describe(markup) + QStringLiteral(" at ") + QString::number(expected.StartPos));
    }
    scanned += QStringView(markup).mid(position);
    FUZZ_CHECK(scanned == reference && cut == reference, Describe(markup));

    // The same text twice would skip the pass.
    GLabel->setText(QString());
    GLabel->setText(markup);
    const zk::TTextLayout* layout = GLabel->Layout();
    const QString& shown = layout->Text();
    FUZZ_CHECK(shown == reference, Describe(markup));
    for (const zk::TTextAttributedRange& range : layout->Attributes())
        FUZZ_CHECK(range.Range.Pos >= 0 && range.Range.Length >= 0 &&
                       range.Range.Pos + range.Range.Length <= shown.size(),
                   Describe(markup));
    for (const TCustomFormatLabel::TLink& link : GLabel->Links()) {
        FUZZ_CHECK(link.StartPos >= 0 && link.StartPos <= link.EndPos && link.EndPos <= shown.size(),
                   Describe(markup));
        layout->RegionForRange({link.StartPos, link.EndPos - link.StartPos});
    }

    // Layout, hit tests and drawing, kept to texts that lay out quickly.
    if (shown.size() <= 2048) {
        layout->FormatRanges();
        const QSizeF size = layout->MeasureText(300);
        for (const QPointF& point :
             {QPointF(0, 0), QPointF(5, 5), QPointF(size.width() / 2, size.height() / 2), QPointF(-1, -1),
              QPointF(1e6, 1e6)}) {
            const int position = layout->PositionAtPoint(point);
            FUZZ_CHECK(position >= -1 && position <= shown.size(), Describe(markup));
        }
        QImage image(64, 32, QImage::Format_ARGB32_Premultiplied);
        image.fill(0);
        QPainter painter(&image);
        layout->RenderLayout(&painter, QPointF(0, 0));
    }
    return 0;
}

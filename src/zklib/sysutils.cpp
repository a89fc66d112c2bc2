#include "zklib/sysutils.h"

#include <climits>
#include <cstdlib>
#include <cxxabi.h>
#include <mutex>
#include <string>

#include <QLocale>

#include "platform/platform.h"
#include "zklib/logs.h"

namespace zk {

// ---- Exceptions ---------------------------------------------------------------------------------------

Exception::Exception(const QString& AMessage) : FMessage(AMessage), FWhat(AMessage.toStdString()) {}

QString ClassNameOf(const std::type_info& AType) {
    int status = 0;
    // The demangler returns a malloc'ed buffer, which has to be released with free and not delete,
    // even when building the string below throws.
    std::unique_ptr<char, decltype(&std::free)> demangled(
        abi::__cxa_demangle(AType.name(), nullptr, nullptr, &status), &std::free);
    const std::string full = status == 0 && demangled ? demangled.get() : AType.name();
    // Drop the namespaces and outer classes; "::" inside template arguments or "(anonymous namespace)"
    // does not count.
    size_t start = 0;
    // Nesting level of angle brackets and parentheses; a "::" counts only at level 0. For
    // "std::vector<zk::X>" the start moves to 5 and the inner "::" is passed over, which gives
    // "vector<zk::X>".
    int depth = 0;
    for (size_t i = 0; i < full.size(); ++i) {
        const char c = full[i];
        if (c == '<' || c == '(')
            ++depth;
        else if (c == '>' || c == ')')
            --depth;
        else if (depth == 0 && c == ':' && i + 1 < full.size() && full[i + 1] == ':')
            start = ++i + 1;
    }
    return QString::fromStdString(full.substr(start));
}

QString ExceptionMessage(const std::exception& E) {
    if (const auto* own = dynamic_cast<const Exception*>(&E))
        return own->Message();
    return QString::fromUtf8(E.what());
}

void RaiseAssertion(const QString& AText, const QString& ASource, int ALine) {
    throw EAssertionFailed(Format("%s (%s, line %d)", {AText, ASource, ALine}));
}

// ---- Format -------------------------------------------------------------------------------------------

namespace {

// One pass over one template. FPos and FArgIndex are not reset, so an instance serves a single
// Run.
class TFormatter {
public:
    TFormatter(const QString& AFormat, TVarRecs AArgs) : FFormat(AFormat), FArgs(AArgs) {}

    QString Run() {
        QString result;
        result.reserve(FFormat.size());
        const qsizetype n = FFormat.size();
        // Copies literal text up to the next percent sign, then OneSpec consumes the specifier and
        // leaves FPos behind its type letter. With "a%db" and 7 the steps add "a", "7" and "b".
        while (FPos < n) {
            const qsizetype percent = FFormat.indexOf(QLatin1Char('%'), FPos);
            if (percent < 0) {
                result += QStringView(FFormat).mid(FPos);
                break;
            }
            result += QStringView(FFormat).mid(FPos, percent - FPos);
            FPos = percent + 1;
            // A doubled percent sign takes no argument. A lone one at the end of the template goes
            // on to OneSpec, which fails for want of a type letter.
            if (FPos < n && FFormat[FPos] == QLatin1Char('%')) {
                result += QLatin1Char('%');
                ++FPos;
                continue;
            }
            result += OneSpec();
        }
        return result;
    }

private:
    [[noreturn]] void Fail() const {
        throw EConvertError(QStringLiteral("Format '") + FFormat +
                            QStringLiteral("' invalid or incompatible with argument"));
    }

    const TVarRec& NextArg() {
        // An index read through "*" can be negative, so both ends are checked. The increment makes
        // specifiers without an index continue after the last argument taken: "%1:s %s" uses
        // arguments 1 and 2, counted from 0.
        if (FArgIndex < 0 || size_t(FArgIndex) >= FArgs.size())
            Fail();
        return FArgs.begin()[FArgIndex++];
    }

    bool At(char AChar) const { return FPos < FFormat.size() && FFormat[FPos] == QLatin1Char(AChar); }

    // Digits, or "*" taking the next argument (an integer). Nothing there leaves AValue untouched.
    bool ReadNumber(int& AValue) {
        if (At('*')) {
            ++FPos;
            // The star uses up its argument before the value is taken, so "%*d" with 5 and 42 pads
            // 42 to five characters.
            const auto& value = NextArg().Value();
            int64_t number = 0;
            if (const auto* s = std::get_if<int64_t>(&value))
                number = *s;
            else if (const auto* u = std::get_if<uint64_t>(&value); u && *u <= uint64_t(INT_MAX))
                number = int64_t(*u);
            else
                Fail();
            // Negative numbers pass: a negative width pads nothing, a negative precision acts as
            // none, and a negative index fails in NextArg.
            if (number < INT_MIN || number > INT_MAX)
                Fail();
            AValue = int(number);
            return true;
        }
        bool any = false;
        int64_t number = 0;
        // isDigit also accepts digits of other scripts; the code limit keeps the subtraction of
        // '0' meaningful.
        while (FPos < FFormat.size() && FFormat[FPos].isDigit() && FFormat[FPos].unicode() < 128) {
            number = number * 10 + (FFormat[FPos].unicode() - '0');
            // Checked after each digit, so number is at most INT_MAX before the next
            // multiplication and int64_t cannot overflow, however long the run of digits.
            if (number > INT_MAX)
                Fail();
            ++FPos;
            any = true;
        }
        if (any)
            AValue = int(number);
        return any;
    }

    // "%" [index ":"] ["-"] [width] ["." precision] type; FPos stands after the "%".
    QString OneSpec() {
        // The first number may be an index or a width, and only a colon after it decides. In "%5d"
        // it is the width; in "%1:5d" the 1 is the index and a second number is read as the width.
        int number = 0;
        bool haveNumber = ReadNumber(number);
        if (haveNumber && At(':')) {
            ++FPos;
            FArgIndex = number;
            haveNumber = false;
        }
        bool leftAlign = false;
        int width = 0;
        if (haveNumber) {
            width = number;
        } else {
            if (At('-')) {
                leftAlign = true;
                ++FPos;
            }
            ReadNumber(width);
        }
        // -1 stands for no precision. A point without digits means 0, so "%.s" yields an empty
        // text while "%s" yields all of it.
        int precision = -1;
        if (At('.')) {
            ++FPos;
            precision = 0;
            ReadNumber(precision);
        }
        // A template from outside must not make us build a text of gigabytes.
        if (width > MaxFormatWidth || precision > MaxFormatWidth)
            Fail();
        if (FPos >= FFormat.size())
            Fail();
        const char16_t type = FFormat[FPos++].toUpper().unicode();
        const TVarRec& arg = NextArg();

        QString text;
        switch (type) {
        case u'D':
            text = Decimal(arg, precision, false);
            break;
        case u'U':
            text = Decimal(arg, precision, true);
            break;
        case u'X':
            text = Digits(Unsigned(arg), 16, precision).toUpper();
            break;
        case u'S': {
            const auto* s = std::get_if<QString>(&arg.Value());
            if (!s)
                Fail();
            // For a text the precision is the greatest length, whereas for numbers it is the least
            // number of digits.
            text = precision >= 0 && precision < s->size() ? s->left(precision) : *s;
            break;
        }
        default:
            Fail();
        }
        if (width > text.size()) {
            const QString blanks(width - text.size(), QLatin1Char(' '));
            text = leftAlign ? text + blanks : blanks + text;
        }
        return text;
    }

    // The integer as Delphi sees it for "%u" and "%x": a negative value as its two's complement in the
    // argument's own size.
    uint64_t Unsigned(const TVarRec& AArg) const {
        const auto& value = AArg.Value();
        if (const auto* u = std::get_if<uint64_t>(&value))
            return *u;
        const auto* s = std::get_if<int64_t>(&value);
        if (!s)
            Fail();
        // An int of -1 becomes 4294967295, an int64_t of -1 becomes 18446744073709551615.
        return AArg.Is64Bit() ? uint64_t(*s) : uint64_t(uint32_t(*s));
    }

    QString Decimal(const TVarRec& AArg, int APrecision, bool AUnsigned) const {
        const auto* s = std::get_if<int64_t>(&AArg.Value());
        // An unsigned argument takes this path even for "%d", so values above the int64_t range
        // print unchanged.
        if (AUnsigned || !s)
            return Digits(Unsigned(AArg), 10, APrecision);
        if (*s >= 0)
            return Digits(uint64_t(*s), 10, APrecision);
        // Subtracting in unsigned arithmetic avoids the overflow that negating the smallest
        // int64_t would cause. The sign does not count towards the precision: -5 with "%.3d" gives
        // "-005".
        return QLatin1Char('-') + Digits(uint64_t(0) - uint64_t(*s), 10, APrecision);
    }

    // A precision is the least number of digits, made up with leading zeros.
    static QString Digits(uint64_t AValue, int ABase, int APrecision) {
        QString digits = QString::number(AValue, ABase);
        if (APrecision > digits.size())
            digits.prepend(QString(APrecision - digits.size(), QLatin1Char('0')));
        return digits;
    }

    const QString& FFormat;
    TVarRecs FArgs; // lives as long as the Format call
    qsizetype FPos = 0;
    int FArgIndex = 0;
};

} // namespace

QString Format(const QString& AFormat, TVarRecs AArgs) {
    return TFormatter(AFormat, AArgs).Run();
}

QString SafeFormat(const QString& AFormat, TVarRecs AArgs) noexcept {
    try {
        return Format(AFormat, AArgs);
    } catch (...) {
        return AFormat;
    }
}

// ---- Interface identifiers ----------------------------------------------------------------------------

TGUID TGUID::FromString(const QString& AText) {
    const auto fail = [&AText]() {
        throw EConvertError(QStringLiteral("'") + AText + QStringLiteral("' is not a valid GUID value"));
    };
    // The length is tested first because the fixed positions read from here on, up to 37, exist
    // only in a text of that size.
    if (AText.size() != 38 || AText[0] != QLatin1Char('{') || AText[37] != QLatin1Char('}'))
        fail();
    for (int dash : {9, 14, 19, 24})
        if (AText[dash] != QLatin1Char('-'))
            fail();
    // Reads ACount hexadecimal digits from APos.
    const auto hex = [&](int APos, int ACount) {
        uint64_t value = 0;
        for (int i = APos; i < APos + ACount; ++i) {
            const char16_t c = AText[i].unicode();
            int digit = -1;
            if (c >= u'0' && c <= u'9')
                digit = c - u'0';
            else if (c >= u'A' && c <= u'F')
                digit = c - u'A' + 10;
            else if (c >= u'a' && c <= u'f')
                digit = c - u'a' + 10;
            if (digit < 0)
                fail();
            value = value << 4 | uint64_t(digit);
        }
        return value;
    };
    TGUID result;
    // The offsets step over the brace and the dashes: digits stand at 1-8, 10-13, 15-18, 20-23 and
    // 25-36. The last two groups fill D4 byte by byte in text order.
    result.D1 = uint32_t(hex(1, 8));
    result.D2 = uint16_t(hex(10, 4));
    result.D3 = uint16_t(hex(15, 4));
    result.D4[0] = uint8_t(hex(20, 2));
    result.D4[1] = uint8_t(hex(22, 2));
    for (int i = 0; i < 6; ++i)
        result.D4[2 + i] = uint8_t(hex(25 + 2 * i, 2));
    return result;
}

QString TGUID::ToString() const {
    return QString::asprintf("{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", D1, unsigned(D2),
                             unsigned(D3), D4[0], D4[1], D4[2], D4[3], D4[4], D4[5], D4[6], D4[7]);
}

size_t TGUIDHash::operator()(const TGUID& AGuid) const noexcept {
    // Both halves are put together by value and not copied from memory, so the packing does not
    // depend on the machine's byte order.
    uint64_t high = uint64_t(AGuid.D1) << 32 | uint64_t(AGuid.D2) << 16 | AGuid.D3;
    uint64_t low = 0;
    for (uint8_t byte : AGuid.D4)
        low = low << 8 | byte;
    // splitmix64 finaliser: every input bit reaches every output bit.
    uint64_t x = high ^ (low + 0x9E3779B97F4A7C15ULL + (high << 6) + (high >> 2));
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
    return size_t(x ^ (x >> 31));
}

// ---- Versions, paths and texts ------------------------------------------------------------------------

TFileVersion ReadFileVersion(const QString& AFileName) {
    TFileVersion result;
    if (!FileExistsLong(AFileName))
        return result;
    const auto fixed = platform::ReadFixedFileVersion(ToLongPath(AFileName).toStdString());
    if (!fixed)
        return result;
    // Each 32-bit word holds two parts, the upper 16 bits first: an MS word of 0x00020005 means
    // 2.5.
    result.Major = int32_t(fixed->FileVersionMS >> 16);
    result.Minor = int32_t(fixed->FileVersionMS & 0xFFFF);
    result.Release = int32_t(fixed->FileVersionLS >> 16);
    result.Build = int32_t(fixed->FileVersionLS & 0xFFFF);
    return result;
}

QString ReadFileProductName(const QString& AFileName) {
    if (!FileExistsLong(AFileName))
        return {};
    const auto name = platform::ReadFileProductName(ToLongPath(AFileName).toStdString());
    return name ? QString::fromStdString(*name) : QString();
}

TFileVersion OwnFileVersion() {
    return ReadFileVersion(OwnExeFilePath());
}

QString VersionToText(const TFileVersion& AVersion) {
    if (AVersion.Build != 0)
        return Format("%d.%d.%d.%d", {AVersion.Major, AVersion.Minor, AVersion.Release, AVersion.Build});
    if (AVersion.Release != 0)
        return Format("%d.%d.%d", {AVersion.Major, AVersion.Minor, AVersion.Release});
    return Format("%d.%d", {AVersion.Major, AVersion.Minor});
}

QString OwnExeFilePath() {
    return QString::fromStdString(platform::OwnExecutablePath());
}

QString OwnExeFileName() {
    const QString path = OwnExeFilePath();
    const QChar delimiter = QLatin1Char(platform::PathDelimiter());
    // Windows also takes "/" between folders.
    const qsizetype slash = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(delimiter));
    return path.mid(slash + 1);
}

QString ToLongPath(const QString& APath) {
    static const QString LongPrefix = QStringLiteral("\\\\?\\");
    // The test for the prefix lets a path that was already converted pass through again unchanged.
    if (APath.size() >= 260 && !APath.startsWith(LongPrefix))
        return LongPrefix + APath;
    return APath;
}

bool FileExistsLong(const QString& AFileName) {
    return platform::FileExists(ToLongPath(AFileName).toStdString());
}

bool DeleteFileLong(const QString& AFileName) {
    return platform::DeleteFile(ToLongPath(AFileName).toStdString());
}

bool MoveFileLong(const QString& AFrom, const QString& ATo) {
    return platform::MoveFile(ToLongPath(AFrom).toStdString(), ToLongPath(ATo).toStdString());
}

QString TrimBlank(const QString& AText) {
    qsizetype first = 0, last = AText.size();
    // For a text of blanks only, first runs up to last, the second loop does nothing and the
    // result is empty.
    while (first < last && AText[first].unicode() < 33)
        ++first;
    while (last > first && AText[last - 1].unicode() < 33)
        --last;
    return AText.mid(first, last - first);
}

QString ToEventName(const QString& AText) {
    return AText.toLower().replace(QLatin1Char(' '), QLatin1Char('_'));
}

QString JoinNonEmpty(const QString& A, const QString& ASeparator, const QString& B) {
    if (A.isEmpty())
        return B;
    if (B.isEmpty())
        return A;
    return A + ASeparator + B;
}

QString UserLocaleName() {
    const QString tag = QString::fromStdString(platform::UserLocaleTag());
    if (tag.isEmpty())
        return {};
    // QLocale falls back to "C" for a tag it does not know.
    const QLocale::Language language = QLocale(tag).language();
    if (language == QLocale::C || language == QLocale::AnyLanguage)
        return {};
    return tag;
}

namespace {

// An address from outside, fit for one log line: no control or format characters, bounded length.
QString AddressForLog(const QString& AAddress) {
    constexpr qsizetype MaxLength = 200;
    QString result;
    for (const QChar c : AAddress.left(MaxLength))
        result += c.isPrint() ? c : QLatin1Char('?');
    if (AAddress.size() > MaxLength)
        result += QStringLiteral("...");
    return result;
}

} // namespace

bool ShellOpen(const QString& ATarget) {
    if (ATarget.isEmpty())
        return false;
    std::string reason;
    const platform::TUserStart started = platform::ShellOpenAsUser(ATarget.toStdString(), &reason);
    // This outcome is logged with the platform's reason; the other failures reach the caller as a
    // plain false.
    if (started == platform::TUserStart::NotAsUser)
        Log::w(
            QStringLiteral("Page not opened: the program runs elevated and the desktop shell could not open "
                           "it with the user's rights (") +
            QString::fromStdString(reason) + QStringLiteral("): ") + AddressForLog(ATarget));
    return started == platform::TUserStart::Started;
}

// ---- Debugger output ----------------------------------------------------------------------------------

namespace {

// Hook may be touched only while Lock is held.
struct TDebugOutput {
    // Recursive: a hook that writes debugger output itself must not dead-lock.
    std::recursive_mutex Lock;
    std::function<void(const QString&)> Hook;
};

TDebugOutput& DebugOutput() {
    // Never destroyed: threads may still write while the process shuts down.
    static auto* instance = new TDebugOutput;
    return *instance;
}

} // namespace

void OutputDebugString(const QString& AText) {
    TDebugOutput& output = DebugOutput();
    // Held during the call as well as the test, so another thread cannot replace the hook while it
    // runs.
    std::lock_guard lock(output.Lock);
    if (output.Hook)
        output.Hook(AText);
    else
        platform::OutputDebugText(AText.toStdString());
}

void SetDebugOutputHook(std::function<void(const QString&)> AHook) {
    TDebugOutput& output = DebugOutput();
    // Waits for a hook that another thread is running, so once this returns no other thread is
    // still inside the old one.
    std::lock_guard lock(output.Lock);
    output.Hook = std::move(AHook);
}

} // namespace zk

#pragma once
// Zk.SysUtils: the library's exception classes, Delphi-style Format, interface identifiers and the
// shared string, path and version helpers.
//
// Format raises EConvertError when the template does not fit its arguments; SafeFormat never raises.
// Everything here is thread-safe (no shared state) unless a comment says otherwise.

#include <compare>
#include <cstdint>
#include <exception>
#include <functional>
#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <type_traits>
#include <typeinfo>
#include <variant>

#include <QString>

namespace zk {

// ---- Exceptions ---------------------------------------------------------------------------------------

// Base of the library's errors: a message text, and a stack trace text where the platform has one.
class Exception : public std::exception {
public:
    explicit Exception(const QString& AMessage);
    const QString& Message() const noexcept { return FMessage; }
    virtual QString StackTrace() const { return {}; }
    const char* what() const noexcept override { return FWhat.c_str(); }

private:
    QString FMessage;
    std::string FWhat;
};

class EConvertError : public Exception {
    using Exception::Exception;
};
class EListError : public Exception {
    using Exception::Exception;
};
class EArgumentException : public Exception {
    using Exception::Exception;
};
class EArgumentNilException : public EArgumentException {
    using EArgumentException::EArgumentException;
};
class EAssertionFailed : public Exception {
    using Exception::Exception;
};
class EOSError : public Exception {
    using Exception::Exception;
};

// The readable class name of an object's dynamic type: demangled, without namespaces
// ("EListError", "runtime_error"). The log and the analytics use this name everywhere.
QString ClassNameOf(const std::type_info& AType);
template <class T> QString ClassNameOf(const T& AObject) {
    return ClassNameOf(typeid(AObject));
}
// The message of any error: Message() for the library's own, what() (UTF-8) for the others.
QString ExceptionMessage(const std::exception& E);
// Raises an assertion error "<text> (<source>, line <line>)".
[[noreturn]] void RaiseAssertion(const QString& AText, const QString& ASource, int ALine);

// ---- Format -------------------------------------------------------------------------------------------

// One argument of Format: a text or an integer.
class TVarRec {
public:
    TVarRec(const QString& AValue) : FValue(AValue) {}
    TVarRec(const char* AValue) : FValue(QString::fromUtf8(AValue)) {}
    TVarRec(const std::string& AValue) : FValue(QString::fromStdString(AValue)) {}
    // clang-format off
    template <class I>
        requires std::is_integral_v<I> && (!std::is_same_v<I, bool>) && (!std::is_same_v<I, char>)
    TVarRec(I AValue)
    // clang-format on
    {
        if constexpr (std::is_unsigned_v<I>)
            FValue = static_cast<uint64_t>(AValue);
        else
            FValue = static_cast<int64_t>(AValue);
        FIs64Bit = sizeof(I) > 4;
    }
    const std::variant<QString, int64_t, uint64_t>& Value() const { return FValue; }
    // False for integers of 32 bits or less: "%x" and "%u" show a negative one in 32 bits, as Delphi
    // does for Integer.
    bool Is64Bit() const { return FIs64Bit; }

private:
    std::variant<QString, int64_t, uint64_t> FValue;
    bool FIs64Bit = true;
};
using TVarRecs = std::initializer_list<TVarRec>;

// Delphi's Format: "%" ["index:"] ["-"] [width] ["." precision] type, with the types d, u, x (upper-case
// digits), s and "%%". A width pads on the left with blanks ("-" pads on the right). A type that does not
// fit its argument, a missing argument, or a width or precision above MaxFormatWidth raises EConvertError.
inline constexpr int MaxFormatWidth = 4096;
QString Format(const QString& AFormat, TVarRecs AArgs);
// Format, or the template unchanged when formatting fails for any reason.
QString SafeFormat(const QString& AFormat, TVarRecs AArgs) noexcept;

// ---- Interfaces and their identifiers -----------------------------------------------------------------

struct TGUID {
    uint32_t D1 = 0;
    uint16_t D2 = 0;
    uint16_t D3 = 0;
    uint8_t D4[8] = {};

    // Parses "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}"; raises EConvertError on anything else.
    static TGUID FromString(const QString& AText);
    // The registry form: braces, upper-case hexadecimal digits in groups of 8-4-4-4-12.
    QString ToString() const;
    bool IsEmpty() const { return *this == TGUID(); }
    friend bool operator==(const TGUID&, const TGUID&) = default;
};

struct TGUIDHash {
    size_t operator()(const TGUID& AGuid) const noexcept;
};

// The object model's interface query: every interface has one fixed identifier (a static IID member)
// and an object answers, by identifier, which of its interfaces it implements. Interfaces are
// reference counted through std::shared_ptr.
class IInterface {
public:
    virtual ~IInterface() = default;
    // This object seen as the interface AIID, or null when it does not implement it.
    virtual IInterface* QueryInterface(const TGUID& AIID) = 0;
};
using IInterfacePtr = std::shared_ptr<IInterface>;

// An object of the object model behind its interfaces: it knows its class name.
class TInterfacedObject : public virtual IInterface {
public:
    QString ClassName() const { return ClassNameOf(*this); }
};

// AObject queried for I: shares AObject's ownership, or null.
template <class I> std::shared_ptr<I> QueryAs(const IInterfacePtr& AObject) {
    if (!AObject)
        return nullptr;
    IInterface* result = AObject->QueryInterface(I::IID);
    return result ? std::shared_ptr<I>(AObject, dynamic_cast<I*>(result)) : nullptr;
}

// ---- Versions, paths and texts ------------------------------------------------------------------------

struct TFileVersion {
    int32_t Major = 0;
    int32_t Minor = 0;
    int32_t Release = 0;
    int32_t Build = 0;
    // Major first, then Minor, Release and Build.
    friend auto operator<=>(const TFileVersion&, const TFileVersion&) = default;
};

// The file's version resource; 0.0.0.0 on any failure.
TFileVersion ReadFileVersion(const QString& AFileName);
// The product name of the file's version resource; empty when it has none or on any failure.
QString ReadFileProductName(const QString& AFileName);
// ReadFileVersion of the running executable.
TFileVersion OwnFileVersion();
// "%d.%d.%d.%d" when Build is not 0; otherwise "%d.%d.%d" when Release is not 0; otherwise "%d.%d".
QString VersionToText(const TFileVersion& AVersion);
// The running executable's full path, and its file name and extension without folder.
QString OwnExeFilePath();
QString OwnExeFileName();

// Prefixes "\\?\" to paths of 260 characters or more that lack it.
QString ToLongPath(const QString& APath);
bool FileExistsLong(const QString& AFileName);
bool DeleteFileLong(const QString& AFileName);
bool MoveFileLong(const QString& AFrom, const QString& ATo);

// Removes characters below code 33 from both ends.
QString TrimBlank(const QString& AText);
// Lower-cased, each blank replaced by "_".
QString ToEventName(const QString& AText);
// A + separator + B when both are non-empty; otherwise the non-empty one (or empty).
QString JoinNonEmpty(const QString& A, const QString& ASeparator, const QString& B);
// The user's default locale as a language tag ("en-US"); empty when the platform does not know it.
QString UserLocaleName();
// Opens an http or https address in the user's browser; false for an empty or other target.
bool ShellOpen(const QString& ATarget);

// ---- Debugger output ----------------------------------------------------------------------------------

// Writes one line to the operating system's debugger output.
void OutputDebugString(const QString& AText);
// Tests capture the debugger output here; an empty hook restores the system's. Thread-safe: the hook
// runs under a lock, one line at a time.
void SetDebugOutputHook(std::function<void(const QString&)> AHook);

} // namespace zk

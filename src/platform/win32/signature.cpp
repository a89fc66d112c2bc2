#include "win32_util.h"
#include "../platform.h"

#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cwchar>
#include <optional>
#include <string_view>
#include <vector>

namespace platform {

namespace {

using win32::THandle;

// One Authenticode verification; its state (which holds the signer's certificates) is released when
// the object goes.
class TTrustCheck {
public:
    TTrustCheck(HANDLE AFile, const std::wstring& APath, bool ACheckRevocation) {
        FFile.cbStruct = sizeof(FFile);
        FFile.pcwszFilePath = APath.c_str();
        FFile.hFile = AFile;
        FData.cbStruct = sizeof(FData);
        FData.dwUIChoice = WTD_UI_NONE;
        FData.fdwRevocationChecks = ACheckRevocation ? WTD_REVOKE_WHOLECHAIN : WTD_REVOKE_NONE;
        FData.dwProvFlags = ACheckRevocation ? WTD_REVOCATION_CHECK_CHAIN_EXCLUDE_ROOT : 0;
        FData.dwUnionChoice = WTD_CHOICE_FILE;
        FData.pFile = &FFile;
        FData.dwStateAction = WTD_STATEACTION_VERIFY;
        FResult = ::WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &FAction, &FData);
        if (FResult == ERROR_SUCCESS)
            FResult = ChainPolicyResult();
    }
    ~TTrustCheck() {
        FData.dwStateAction = WTD_STATEACTION_CLOSE;
        ::WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &FAction, &FData);
    }
    TTrustCheck(const TTrustCheck&) = delete;
    TTrustCheck& operator=(const TTrustCheck&) = delete;

    LONG Result() const { return FResult; }

    // The certificate that made the signature; null when there is none.
    PCCERT_CONTEXT Signer() const {
        const CRYPT_PROVIDER_SGNR* signer = SignerData();
        if (!signer || signer->csCertChain == 0 || !signer->pasCertChain)
            return nullptr;
        return signer->pasCertChain[0].pCert;
    }

private:
    const CRYPT_PROVIDER_SGNR* SignerData() const {
        CRYPT_PROVIDER_DATA* provider = ::WTHelperProvDataFromStateData(FData.hWVTStateData);
        return provider ? ::WTHelperGetProvSignerFromChain(provider, 0, FALSE, 0) : nullptr;
    }

    // The Authenticode policy on the signer's chain (trusted root, validity, revocation, code-signing
    // use), asked once more: Wine's WinVerifyTrust skips this step and reports success without it.
    // On Windows it repeats what WinVerifyTrust has already found.
    LONG ChainPolicyResult() const {
        const CRYPT_PROVIDER_SGNR* signer = SignerData();
        if (!signer || !signer->pChainContext)
            return LONG(TRUST_E_NOSIGNATURE);
        CERT_CHAIN_POLICY_PARA policy{};
        policy.cbSize = sizeof(policy);
        CERT_CHAIN_POLICY_STATUS status{};
        status.cbSize = sizeof(status);
        if (!::CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_AUTHENTICODE, signer->pChainContext,
                                                &policy, &status))
            return LONG(TRUST_E_SYSTEM_ERROR);
        // Wine's policy lets a chain pass whose issuer was never found.
        if (status.dwError == ERROR_SUCCESS &&
            (signer->pChainContext->TrustStatus.dwErrorStatus & CERT_TRUST_IS_PARTIAL_CHAIN))
            return LONG(CERT_E_CHAINING);
        return LONG(status.dwError);
    }

    GUID FAction = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    WINTRUST_FILE_INFO FFile{};
    WINTRUST_DATA FData{};
    LONG FResult = 0;
};

// Windows' policy refuses a certificate for other uses itself, before AllowsCodeSigning does: the same
// words either way.
constexpr const char* NotForCodeSigning = "The signature's certificate is not meant for code signing.";

bool RevocationUnknown(LONG AResult) {
    return AResult == LONG(CERT_E_REVOCATION_FAILURE) || AResult == LONG(CRYPT_E_REVOCATION_OFFLINE) ||
           AResult == LONG(CRYPT_E_NO_REVOCATION_CHECK);
}

std::string TrustFailureText(LONG AResult) {
    switch (AResult) {
    case LONG(TRUST_E_NOSIGNATURE):
    case LONG(TRUST_E_SUBJECT_FORM_UNKNOWN):
        return "The file is not signed.";
    case LONG(TRUST_E_BAD_DIGEST):
    case LONG(CRYPT_E_HASH_VALUE):
        return "The file was changed after it was signed.";
    case LONG(CERT_E_UNTRUSTEDROOT):
    case LONG(CERT_E_CHAINING):
    case LONG(CERT_E_UNTRUSTEDTESTROOT):
        return "The signature's certificate does not come from a trusted authority.";
    case LONG(TRUST_E_EXPLICIT_DISTRUST):
        return "The signature's certificate is explicitly distrusted.";
    case LONG(CERT_E_REVOKED):
        return "The signature's certificate has been revoked.";
    case LONG(CERT_E_EXPIRED):
        return "The signature's certificate has expired.";
    case LONG(CERT_E_WRONG_USAGE):
        return NotForCodeSigning;
    default: {
        char code[16];
        std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(AResult));
        return "The signature is not valid: " + SystemErrorMessage(int(AResult)) + " (" + code + ").";
    }
    }
}

// A distinguished name as a list of attributes: each type's OID with its decoded value. Compared as a
// sorted list, so that neither the attributes' order nor their string encoding matters.
struct TNameAttribute {
    std::string Oid;
    std::wstring Value;
    auto operator<=>(const TNameAttribute&) const = default;
};
using TName = std::vector<TNameAttribute>;

struct TAttributeType {
    const char* Name;
    const char* Oid;
};
// The names that code-signing subjects use, EV certificates' fields included; the first of an OID is
// the one written. Any other type is written as its dotted OID.
constexpr TAttributeType AttributeTypes[] = {
    {"CN", "2.5.4.3"},
    {"O", "2.5.4.10"},
    {"OU", "2.5.4.11"},
    {"L", "2.5.4.7"},
    {"ST", "2.5.4.8"},
    {"S", "2.5.4.8"}, // as Windows writes it
    {"C", "2.5.4.6"},
    {"STREET", "2.5.4.9"},
    {"postalCode", "2.5.4.17"},
    {"serialNumber", "2.5.4.5"},
    {"businessCategory", "2.5.4.15"},
    {"jurisdictionC", "1.3.6.1.4.1.311.60.2.1.3"},
    {"jurisdictionST", "1.3.6.1.4.1.311.60.2.1.2"},
    {"jurisdictionL", "1.3.6.1.4.1.311.60.2.1.1"},
};

bool IsDottedOid(std::string_view AText) {
    if (AText.empty() || AText.front() == '.' || AText.back() == '.' ||
        AText.find("..") != std::string_view::npos || AText.find('.') == std::string_view::npos)
        return false;
    return std::all_of(AText.begin(), AText.end(), [](char c) { return (c >= '0' && c <= '9') || c == '.'; });
}

std::optional<std::string> TypeOid(std::string_view AName) {
    const auto same = [AName](std::string_view AKnown) {
        return AKnown.size() == AName.size() &&
               std::equal(AKnown.begin(), AKnown.end(), AName.begin(), [](char a, char b) {
                   return std::tolower(uint8_t(a)) == std::tolower(uint8_t(b));
               });
    };
    for (const TAttributeType& type : AttributeTypes)
        if (same(type.Name))
            return type.Oid;
    if (IsDottedOid(AName))
        return std::string(AName);
    return std::nullopt;
}

std::string TypeName(const std::string& AOid) {
    for (const TAttributeType& type : AttributeTypes)
        if (AOid == type.Oid)
            return type.Name;
    return AOid;
}

int HexDigit(char AChar) {
    if (AChar >= '0' && AChar <= '9')
        return AChar - '0';
    if (AChar >= 'a' && AChar <= 'f')
        return AChar - 'a' + 10;
    if (AChar >= 'A' && AChar <= 'F')
        return AChar - 'A' + 10;
    return -1;
}

// Reads the build setting: "CN=Name, O=Organisation\, Inc., C=DE". Attributes in any order, separated
// by commas (or '+', which joins a multi-valued part); type names in any case, or dotted OIDs; a value
// as RFC 4514 writes it (a backslash before , + " \ < > ; = # or a space, or before two hex digits that
// give one byte of its UTF-8) or in double quotes. A fault gives nullopt and what it is in AFault.
class TNameParser {
public:
    explicit TNameParser(std::string_view AText) : FText(AText) {}

    std::optional<TName> Parse(std::string* AFault) {
        TName name;
        do {
            TNameAttribute attribute;
            if (!ReadType(attribute.Oid) || !ReadValue(attribute.Value))
                break;
            name.push_back(std::move(attribute));
        } while (FFault.empty() && Next());
        if (!FFault.empty()) {
            *AFault = FFault;
            return std::nullopt;
        }
        return name;
    }

private:
    bool AtEnd() const { return FPos >= FText.size(); }
    void SkipSpaces() {
        while (!AtEnd() && FText[FPos] == ' ')
            ++FPos;
    }
    bool Fail(std::string AFault) {
        FFault = std::move(AFault);
        return false;
    }

    bool ReadType(std::string& AOid) {
        SkipSpaces();
        const size_t start = FPos;
        while (!AtEnd() && FText[FPos] != '=' && FText[FPos] != ',' && FText[FPos] != '+')
            ++FPos;
        std::string_view type = FText.substr(start, FPos - start);
        while (!type.empty() && type.back() == ' ')
            type.remove_suffix(1);
        if (AtEnd() || FText[FPos] != '=')
            return Fail(type.empty() ? "an attribute is empty"
                                     : "\"" + std::string(type) + "\" has no \"=\"");
        if (type.empty())
            return Fail("an attribute has no type");
        ++FPos;
        const std::optional<std::string> oid = TypeOid(type);
        if (!oid)
            return Fail("\"" + std::string(type) + "\" is not a known attribute type");
        AOid = *oid;
        FType = type;
        return true;
    }

    bool ReadValue(std::wstring& AValue) {
        SkipSpaces();
        std::string value;
        if (!AtEnd() && FText[FPos] == '"') {
            ++FPos;
            while (!AtEnd() && FText[FPos] != '"')
                if (!ReadChar(value))
                    return false;
            if (AtEnd())
                return Fail("a quoted value has no closing quote");
            ++FPos;
            SkipSpaces();
            if (!AtEnd() && FText[FPos] != ',' && FText[FPos] != '+')
                return Fail("text follows a quoted value");
        } else {
            if (!AtEnd() && FText[FPos] == '#')
                return Fail("\"#\" at the start of a value must be escaped");
            // Unescaped spaces at the end are not part of the value.
            size_t kept = 0;
            while (!AtEnd() && FText[FPos] != ',' && FText[FPos] != '+') {
                const char c = FText[FPos];
                if (c == '"' || c == ';' || c == '<' || c == '>')
                    return Fail("\"" + std::string(1, c) + "\" in a value must be escaped");
                const bool escaped = c == '\\';
                if (!ReadChar(value))
                    return false;
                if (escaped || c != ' ')
                    kept = value.size();
            }
            value.resize(kept);
        }
        if (value.empty())
            return Fail("\"" + std::string(FType) + "\" has an empty value");
        const int size =
            ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, value.data(), int(value.size()), nullptr, 0);
        if (size <= 0)
            return Fail("the value of \"" + std::string(FType) + "\" is not UTF-8");
        AValue.assign(size_t(size), L'\0');
        ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, value.data(), int(value.size()), AValue.data(),
                              size);
        return true;
    }

    // One character of a value, an escape read as what it stands for.
    bool ReadChar(std::string& AValue) {
        const char c = FText[FPos++];
        if (c != '\\') {
            AValue += c;
            return true;
        }
        if (AtEnd())
            return Fail("the text ends in a lone backslash");
        if (FPos + 1 < FText.size() && HexDigit(FText[FPos]) >= 0 && HexDigit(FText[FPos + 1]) >= 0) {
            AValue += char(HexDigit(FText[FPos]) * 16 + HexDigit(FText[FPos + 1]));
            FPos += 2;
            return true;
        }
        if (std::string_view(",+\"\\<>;=# ").find(FText[FPos]) == std::string_view::npos)
            return Fail("\"\\" + std::string(1, FText[FPos]) + "\" is not an escape");
        AValue += FText[FPos++];
        return true;
    }

    // Past the separator; false at the end of the text.
    bool Next() {
        if (AtEnd())
            return false;
        ++FPos;
        return true;
    }

    std::string_view FText;
    size_t FPos = 0;
    std::string_view FType;
    std::string FFault;
};

// The certificate's subject; nullopt when it cannot be decoded or holds a value that is not text.
std::optional<TName> Subject(PCCERT_CONTEXT ACertificate) {
    CERT_NAME_INFO* info = nullptr;
    DWORD size = 0;
    // X509_UNICODE_NAME decodes every string type to UTF-16.
    if (!::CryptDecodeObjectEx(X509_ASN_ENCODING, X509_UNICODE_NAME, ACertificate->pCertInfo->Subject.pbData,
                               ACertificate->pCertInfo->Subject.cbData, CRYPT_DECODE_ALLOC_FLAG, nullptr,
                               &info, &size))
        return std::nullopt;
    std::optional<TName> name(std::in_place);
    for (DWORD i = 0; name && i < info->cRDN; ++i)
        for (DWORD j = 0; j < info->rgRDN[i].cRDNAttr; ++j) {
            const CERT_RDN_ATTR& attribute = info->rgRDN[i].rgRDNAttr[j];
            if (!attribute.pszObjId || attribute.dwValueType == CERT_RDN_ANY_TYPE ||
                attribute.dwValueType == CERT_RDN_ENCODED_BLOB ||
                attribute.dwValueType == CERT_RDN_OCTET_STRING) {
                name.reset();
                break;
            }
            std::wstring value(reinterpret_cast<const wchar_t*>(attribute.Value.pbData),
                               attribute.Value.cbData / sizeof(wchar_t));
            // Wine counts a decoded UTF8String's terminating NUL; Windows does not. No name of a
            // publisher holds a NUL elsewhere.
            if (!value.empty() && value.back() == L'\0')
                value.pop_back();
            if (value.find(L'\0') != std::wstring::npos) {
                name.reset();
                break;
            }
            name->push_back({attribute.pszObjId, std::move(value)});
        }
    ::LocalFree(info);
    return name;
}

// The name as the setting writes it, in the certificate's order; control characters as hex escapes, so
// that the text stays one line.
std::string NameText(const TName& AName) {
    std::wstring text;
    for (const TNameAttribute& attribute : AName) {
        if (!text.empty())
            text += L", ";
        for (const char c : TypeName(attribute.Oid))
            text += wchar_t(c);
        text += L'=';
        for (size_t i = 0; i < attribute.Value.size(); ++i) {
            const wchar_t c = attribute.Value[i];
            if (c < 0x20 || c == 0x7F) {
                wchar_t hex[4];
                std::swprintf(hex, 4, L"\\%02X", unsigned(c));
                text += hex;
                continue;
            }
            if (std::wstring_view(L",+\"\\<>;").find(c) != std::wstring_view::npos ||
                (i == 0 && (c == L' ' || c == L'#')) || (i + 1 == attribute.Value.size() && c == L' '))
                text += L'\\';
            text += c;
        }
    }
    return win32::Narrow(text);
}

bool SameName(TName ALeft, TName ARight) {
    std::sort(ALeft.begin(), ALeft.end());
    std::sort(ARight.begin(), ARight.end());
    return ALeft == ARight;
}

// The extended key usage must name code signing. Windows takes a certificate without that extension
// for any use, and Wine's policy does not look at it.
bool AllowsCodeSigning(PCCERT_CONTEXT ACertificate) {
    const CERT_EXTENSION* extension = ::CertFindExtension(
        szOID_ENHANCED_KEY_USAGE, ACertificate->pCertInfo->cExtension, ACertificate->pCertInfo->rgExtension);
    if (!extension)
        return false;
    CERT_ENHKEY_USAGE* usage = nullptr;
    DWORD size = 0;
    if (!::CryptDecodeObjectEx(X509_ASN_ENCODING, X509_ENHANCED_KEY_USAGE, extension->Value.pbData,
                               extension->Value.cbData, CRYPT_DECODE_ALLOC_FLAG, nullptr, &usage, &size))
        return false;
    bool codeSigning = false;
    for (DWORD i = 0; i < usage->cUsageIdentifier; ++i)
        codeSigning =
            codeSigning || std::string_view(usage->rgpszUsageIdentifier[i]) == szOID_PKIX_KP_CODE_SIGNING;
    ::LocalFree(usage);
    return codeSigning;
}

bool Refuse(std::string* AError, std::string AText) {
    if (AError)
        *AError = std::move(AText);
    return false;
}

} // namespace

bool VerifySetupSignature(const std::string& APath, const std::string& AExpectedPublisher,
                          std::string* AError) {
    if (AExpectedPublisher.empty())
        return true;
    std::string fault;
    const std::optional<TName> expected = TNameParser(AExpectedPublisher).Parse(&fault);
    if (!expected)
        return Refuse(
            AError, "The setup publisher \"" + AExpectedPublisher +
                        "\" is not a distinguished name such as \"CN=Name, O=Organisation, C=DE\": " + fault +
                        ".");
    const std::wstring path = win32::WidePath(APath);
    // Read through one handle that nobody may write meanwhile.
    const THandle file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                     FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file)
        return Refuse(AError, SystemErrorMessage(LastErrorCode()));

    TTrustCheck check(file.Get(), path, true);
    const TTrustCheck* accepted = &check;
    // Asked again without revocation, so that every other check must still pass.
    std::optional<TTrustCheck> offline;
    if (RevocationUnknown(check.Result())) {
        offline.emplace(file.Get(), path, false);
        accepted = &*offline;
    }
    if (accepted->Result() != ERROR_SUCCESS)
        return Refuse(AError, TrustFailureText(accepted->Result()));

    const PCCERT_CONTEXT signer = accepted->Signer();
    if (!signer)
        return Refuse(AError, "The signature names no signer.");
    if (!AllowsCodeSigning(signer))
        return Refuse(AError, NotForCodeSigning);
    const std::optional<TName> subject = Subject(signer);
    if (!subject)
        return Refuse(AError, "The signature's certificate has a subject that cannot be read.");
    if (!SameName(*subject, *expected))
        return Refuse(AError, "The file is signed by \"" + NameText(*subject) + "\", not by \"" +
                                  AExpectedPublisher + "\".");
    return true;
}

} // namespace platform

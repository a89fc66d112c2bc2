#include "win32_util.h"
#include "../platform.h"

#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>

#include <cstdio>
#include <optional>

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
    default: {
        char code[16];
        std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(AResult));
        return "The signature is not valid: " + SystemErrorMessage(int(AResult)) + " (" + code + ").";
    }
    }
}

std::string CommonName(PCCERT_CONTEXT ACertificate) {
    const DWORD size = ::CertGetNameStringW(ACertificate, CERT_NAME_ATTR_TYPE, 0,
                                            const_cast<char*>(szOID_COMMON_NAME), nullptr, 0);
    if (size <= 1)
        return {};
    std::wstring name(size, L'\0');
    ::CertGetNameStringW(ACertificate, CERT_NAME_ATTR_TYPE, 0, const_cast<char*>(szOID_COMMON_NAME),
                         name.data(), size);
    name.resize(size - 1);
    return win32::Narrow(name);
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
    const std::string publisher = CommonName(signer);
    if (publisher != AExpectedPublisher)
        return Refuse(AError,
                      "The file is signed by \"" + publisher + "\", not by \"" + AExpectedPublisher + "\".");
    return true;
}

} // namespace platform

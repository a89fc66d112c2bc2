#pragma once
// Zk.Redirector: the URI value, AddQueryParam and TURLManager, which builds every address of the
// vendor's web services (the action processor, the remote API, the product's redirector).
//
// TURI::Parse raises ENetURIException for a text without "scheme://host". TURLManager's CreateURI and
// the operations built on it read the product environment (AppEnvironment(), which raises when no
// environment class is registered). Everything here is thread-safe; SetCompanyURLFunc is meant for
// start-up (it is atomic, but readers may see the old function until then).

#include <cstdint>
#include <vector>

#include <QString>

#include "zklib/http_client.h"
#include "zklib/logs.h"
#include "zklib/sysutils.h"

namespace zk {

class ENetURIException : public Exception {
    using Exception::Exception;
};

// scheme://host[:port]path[?query][#fragment], with the query as an ordered list of fields whose
// names and values are kept as written (already encoded).
struct TURI {
    QString Scheme;
    QString Host;
    int Port = -1; // the scheme's default when the text had none; -1 for an unknown scheme
    QString Path;
    std::vector<TNameValuePair> Params;
    QString Fragment;

    static TURI Parse(const QString& AText);
    // 80 for http, 443 for https, 21 for ftp, otherwise -1.
    static int DefaultPort(const QString& AScheme);
    // The fields joined by "&", each "name=value", or the name alone when the value is empty.
    QString Query() const;
    // Scheme "://" host, ":" port only when it differs from the scheme's default, the path, "?" and the
    // query when there is a field, "#" and the fragment when there is one.
    QString ToString() const;
};

// A text that already holds a percent escape ("%" and two hexadecimal digits) is returned unchanged.
// Otherwise its UTF-8 bytes below 33 or above 126 and the characters " # ' < > % are written as "%XX"
// (upper-case digits); every other byte is kept ("&", "=", "+", "/", ":" and "?" pass as they are).
QString EncodeQueryText(const QString& AText);
// Appends the field (name and value encoded as above) at the end of the query; nothing is replaced.
void AddQueryParam(TURI& AURI, const QString& AName, const QString& AValue);

// The action processor: TESSALY_SERVICE_URL + "/quillbox/action_processor.php".
QString ActionProcessorURL();
// The remote API: TESSALY_SERVICE_URL + "/api_remote.php".
QString APIRemoteURL();
// True exactly for the actions that the action processor serves (case-sensitive).
bool IsActionProcessorAction(const QString& AAction);

using TRedirectorAction = QString;

class TURLManager : public TLogHelpers<TURLManager> {
public:
    TURLManager() = delete;

    // The vendor's web site; replaceable (the static stand-in of a virtual class operation).
    static QString CompanyURL();
    using TCompanyURLFunc = QString (*)();
    // Null restores the built-in address (TESSALY_COMPANY_URL).
    static void SetCompanyURLFunc(TCompanyURLFunc AFunc);

    // The action processor address for its actions, else the product's ProductUrl + "/qp_redirector.php";
    // then the fields "product_code" (the environment's ProductCode) and "action".
    static TURI CreateURI(const TRedirectorAction& AAction);
    static QString BuildURL(const TRedirectorAction& AAction);
    static QString BuildURLWithTag(const TRedirectorAction& AAction, const QString& ATag);
    static QString Help(const QString& ATag);
    static QString FAQ(const QString& ATag);
    // "seed" is added only when ASeed is not empty.
    static QString CheckNewVersion(const QString& AVersion, const QString& ASeed);
    static QString DownloadUpdate(const QString& AVersion);
    static TURI CreateAPIRemoteURI();
    static QString APIRemoteCommand(const QString& AParameters, const QString& APassword,
                                    const QString& ACommand);
};

} // namespace zk

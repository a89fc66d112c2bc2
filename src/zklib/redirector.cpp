#include "zklib/redirector.h"

#include <atomic>

#include "build_settings.h"
#include "zklib/environment.h"

namespace zk {

namespace {

QString BuiltInCompanyURL() {
    return QStringLiteral(TESSALY_COMPANY_URL);
}

// Never null: it starts with the built-in function and SetCompanyURLFunc replaces null by it, so
// CompanyURL can call it unchecked.
std::atomic<TURLManager::TCompanyURLFunc> CompanyURLFunc{&BuiltInCompanyURL};

bool IsHexDigit(QChar AChar) {
    const char16_t c = AChar.unicode();
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

// A "%" and two hex digits somewhere (plain code: the Windows program links no regular expressions).
bool HasPercentEscape(const QString& AText) {
    for (qsizetype i = 0; i + 2 < AText.size(); ++i)
        if (AText[i] == u'%' && IsHexDigit(AText[i + 1]) && IsHexDigit(AText[i + 2]))
            return true;
    return false;
}

} // namespace

// ---- TURI ---------------------------------------------------------------------------------------------

int TURI::DefaultPort(const QString& AScheme) {
    const QString scheme = AScheme.toLower();
    if (scheme == u"http")
        return 80;
    if (scheme == u"https")
        return 443;
    if (scheme == u"ftp")
        return 21;
    return -1;
}

TURI TURI::Parse(const QString& AText) {
    const QString text = AText.trimmed();
    const qsizetype schemeEnd = text.indexOf(QStringLiteral("://"));
    // Rejects both a missing "://" (-1) and an empty scheme (0).
    if (schemeEnd <= 0)
        throw ENetURIException(QStringLiteral("Malformed URI: ") + AText);
    TURI uri;
    uri.Scheme = text.left(schemeEnd);
    QString rest = text.mid(schemeEnd + 3);

    const qsizetype hash = rest.indexOf(u'#');
    if (hash >= 0) {
        uri.Fragment = rest.mid(hash + 1);
        rest.truncate(hash);
    }
    QString query;
    const qsizetype question = rest.indexOf(u'?');
    if (question >= 0) {
        query = rest.mid(question + 1);
        rest.truncate(question);
    }
    const qsizetype slash = rest.indexOf(u'/');
    QString authority = slash >= 0 ? rest.left(slash) : rest;
    uri.Path = slash >= 0 ? rest.mid(slash) : QString();

    // User information is dropped and not stored: "user:pw@host:8080" leaves "host:8080". This
    // must precede the port search, or the colon in "user:pw@host" would be taken for the port
    // separator.
    const qsizetype at = authority.lastIndexOf(u'@');
    if (at >= 0)
        authority = authority.mid(at + 1);
    // "[::1]:8080" keeps the colons of an IPv6 address inside the brackets.
    const qsizetype bracket = authority.lastIndexOf(u']');
    const qsizetype colon = authority.lastIndexOf(u':');
    uri.Port = DefaultPort(uri.Scheme);
    // In "[::1]" the last colon (2) lies before the bracket (4), so there is no port; in
    // "[::1]:8080" it is at 5 and 8080 is read. With neither character both are -1 and the default
    // port stays.
    if (colon > bracket) {
        bool ok = false;
        const int port = authority.mid(colon + 1).toInt(&ok);
        // A colon with nothing after it also fails here, as an empty text is no number.
        if (!ok || port < 0 || port > 65535)
            throw ENetURIException(QStringLiteral("Malformed URI: ") + AText);
        uri.Port = port;
        authority.truncate(colon);
    }
    uri.Host = authority;
    if (uri.Host.isEmpty())
        throw ENetURIException(QStringLiteral("Malformed URI: ") + AText);

    // Splitting an empty text would still give one empty field, and ToString would then write a
    // stray "?".
    if (!query.isEmpty())
        for (const QString& field : query.split(u'&')) {
            // Only the first "=" separates: "a=b=c" has the name "a" and the value "b=c". "a" and
            // "a=" are stored alike, so both are written back as "a".
            const qsizetype eq = field.indexOf(u'=');
            uri.Params.push_back({eq < 0 ? field : field.left(eq), eq < 0 ? QString() : field.mid(eq + 1)});
        }
    return uri;
}

QString TURI::Query() const {
    QString result;
    for (const TNameValuePair& param : Params) {
        if (!result.isEmpty())
            result += u'&';
        result += param.Name;
        if (!param.Value.isEmpty())
            result += u'=' + param.Value;
    }
    return result;
}

QString TURI::ToString() const {
    QString result = Scheme + QStringLiteral("://") + Host;
    if (Port >= 0 && Port != DefaultPort(Scheme))
        result += u':' + QString::number(Port);
    result += Path;
    if (!Params.empty())
        result += u'?' + Query();
    if (!Fragment.isEmpty())
        result += u'#' + Fragment;
    return result;
}

// ---- Free functions -----------------------------------------------------------------------------------

QString EncodeQueryText(const QString& AText) {
    // Prevents double encoding: "a%20b" would otherwise become "a%2520b".
    if (HasPercentEscape(AText))
        return AText;
    static const char hex[] = "0123456789ABCDEF";
    QString result;
    for (const char c : AText.toUtf8()) {
        // Bytes above 127 may be negative as plain char, which would break both the range test and
        // the table index. "é" is the two bytes C3 A9 and becomes "%C3%A9"; a blank (32) becomes
        // "%20".
        const auto b = static_cast<unsigned char>(c);
        if (b < 33 || b > 126 || b == '"' || b == '#' || b == '\'' || b == '<' || b == '>' || b == '%') {
            result += u'%';
            result += QLatin1Char(hex[b >> 4]);
            result += QLatin1Char(hex[b & 0x0F]);
        } else {
            result += QLatin1Char(c);
        }
    }
    return result;
}

void AddQueryParam(TURI& AURI, const QString& AName, const QString& AValue) {
    AURI.Params.push_back({EncodeQueryText(AName), EncodeQueryText(AValue)});
}

QString ActionProcessorURL() {
    return QStringLiteral(TESSALY_SERVICE_URL "/quillbox/action_processor.php");
}

QString APIRemoteURL() {
    return QStringLiteral(TESSALY_SERVICE_URL "/api_remote.php");
}

bool IsActionProcessorAction(const QString& AAction) {
    // CreateURI chooses its base address by this list, so adding a name here moves that action
    // from the product's redirector to the action processor.
    static const QString actions[] = {
        QStringLiteral("get_license_page"), QStringLiteral("check_new_version"),
        QStringLiteral("get_update"),       QStringLiteral("send_error_report"),
        QStringLiteral("get_home_page"),    QStringLiteral("get_addons_info"),
    };
    for (const QString& action : actions)
        if (action == AAction)
            return true;
    return false;
}

// ---- TURLManager --------------------------------------------------------------------------------------

QString TURLManager::CompanyURL() {
    return CompanyURLFunc.load()();
}

void TURLManager::SetCompanyURLFunc(TCompanyURLFunc AFunc) {
    CompanyURLFunc.store(AFunc ? AFunc : &BuiltInCompanyURL);
}

TURI TURLManager::CreateURI(const TRedirectorAction& AAction) {
    TURI uri = IsActionProcessorAction(AAction)
                   ? TURI::Parse(ActionProcessorURL())
                   : TURI::Parse(AppEnvironment().ProductUrl() + QStringLiteral("/qp_redirector.php"));
    // Both kinds of address carry the product code, so the environment is needed even for action
    // processor actions.
    AddQueryParam(uri, QStringLiteral("product_code"), AppEnvironment().ProductCode());
    AddQueryParam(uri, QStringLiteral("action"), AAction);
    return uri;
}

QString TURLManager::BuildURL(const TRedirectorAction& AAction) {
    return CreateURI(AAction).ToString();
}

QString TURLManager::BuildURLWithTag(const TRedirectorAction& AAction, const QString& ATag) {
    TURI uri = CreateURI(AAction);
    // The tag comes last: "get_help" with "intro" ends in "action=get_help&tag=intro".
    AddQueryParam(uri, QStringLiteral("tag"), ATag);
    return uri.ToString();
}

QString TURLManager::Help(const QString& ATag) {
    return BuildURLWithTag(QStringLiteral("get_help"), ATag);
}

QString TURLManager::FAQ(const QString& ATag) {
    return BuildURLWithTag(QStringLiteral("get_faq"), ATag);
}

QString TURLManager::CheckNewVersion(const QString& AVersion, const QString& ASeed) {
    TURI uri = CreateURI(QStringLiteral("check_new_version"));
    // An empty version still adds the field, written as the bare name "version"; only the seed is
    // left out when empty.
    AddQueryParam(uri, QStringLiteral("version"), AVersion);
    if (!ASeed.isEmpty())
        AddQueryParam(uri, QStringLiteral("seed"), ASeed);
    return uri.ToString();
}

QString TURLManager::DownloadUpdate(const QString& AVersion) {
    TURI uri = CreateURI(QStringLiteral("get_update"));
    AddQueryParam(uri, QStringLiteral("version"), AVersion);
    return uri.ToString();
}

TURI TURLManager::CreateAPIRemoteURI() {
    // Parsed anew on each call, so the caller gets a value of its own to extend. Unlike CreateURI
    // it adds no product code or action and does not read the environment.
    return TURI::Parse(APIRemoteURL());
}

QString TURLManager::APIRemoteCommand(const QString& AParameters, const QString& APassword,
                                      const QString& ACommand) {
    TURI uri = CreateAPIRemoteURI();
    AddQueryParam(uri, QStringLiteral("parameters"), AParameters);
    AddQueryParam(uri, QStringLiteral("password"), APassword);
    AddQueryParam(uri, QStringLiteral("command"), ACommand);
    return uri.ToString();
}

} // namespace zk

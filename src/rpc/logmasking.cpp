#include "logmasking.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStringList>
#include <QUrl>

#include <algorithm>

namespace {

const QLatin1String kMask("***");

// Query items that are credentials whatever the command. "key" is not one of them: it names an
// IPNS key in "/name/publish" and is no secret.
bool isCredentialItemName(QStringView name)
{
    static const QStringList names = { QStringLiteral("token"), QStringLiteral("access-token"),
        QStringLiteral("api-key"), QStringLiteral("apikey"), QStringLiteral("secret"),
        QStringLiteral("password"), QStringLiteral("authorization") };
    return std::any_of(names.cbegin(), names.cend(),
        [name](const QString& known) { return name.compare(known, Qt::CaseInsensitive) == 0; });
}

bool isServiceAdd(const QUrl& url)
{
    return url.path().endsWith(QLatin1String("/pin/remote/service/add"));
}

bool isConfigSet(const QUrl& url)
{
    return url.path().endsWith(QLatin1String("/config"));
}

// The user name and password of a URL ("https://user:pass@host"), as written in text and as
// percent-encoded in a query item. The user name goes with the password: a name alone is no
// secret, but where the one ends and the other begins is not worth guessing. The last '@' before
// the path ends them, as a URL parser reads it. A scheme is looked for only where a word begins,
// so that a long text is read once, not once from each of its letters.
const QRegularExpression& userInfoInText()
{
    static const QRegularExpression pattern(
        QStringLiteral(R"((?<![A-Za-z0-9+.\-])([A-Za-z][A-Za-z0-9+.\-]*://)([^/?#\s]+)@)"));
    return pattern;
}

const QRegularExpression& userInfoEncoded()
{
    static const QRegularExpression pattern(QStringLiteral(
        R"((?:(?<![A-Za-z0-9+.\-])|(?<=%[0-9A-Fa-f]{2}))([A-Za-z][A-Za-z0-9+.\-]*(?::|%3[Aa])(?://|%2[Ff]%2[Ff]))((?:[^/?#%&\s]|%(?!2[Ff]|3[Ff]|23)[0-9A-Fa-f]{2})+)(?:@|%40))"));
    return pattern;
}

// Whether any item of the query may be masked, read without taking the query apart: every
// request is logged, and most (the metadata lookups) hold nothing to mask.
bool mayHoldSecret(const QUrl& url)
{
    if (isServiceAdd(url) || isConfigSet(url))
        return true;
    const QString query = url.query(QUrl::FullyEncoded);
    if (query.contains(QLatin1Char('@')) || query.contains(QLatin1String("%40")))
        return true;
    for (const QStringView item : QStringView(query).tokenize(QLatin1Char('&'))) {
        const QStringView name = item.left(item.indexOf(QLatin1Char('=')));
        if (name.contains(QLatin1Char('%')) || isCredentialItemName(name))
            return true;
    }
    return false;
}

// Config values that are or may hold a secret: the remote pinning services (tokens live under
// "Pinning.RemoteServices.<name>.API.Key"), the node identity (its private key), the RPC API's
// access rules (each "API.Authorizations.<name>" holds an "AuthSecret"), any header named like
// "Authorization", and any leaf named like a key, token, secret or password.
bool isSecretConfigKey(const QString& key)
{
    const auto named = [](const QString& part, QLatin1String name) {
        return part.compare(name, Qt::CaseInsensitive) == 0;
    };
    const QString root = key.section(QLatin1Char('.'), 0, 0);
    if (named(root, QLatin1String("Pinning")) || named(root, QLatin1String("Identity")))
        return true;
    if (named(root, QLatin1String("API"))
        && named(key.section(QLatin1Char('.'), 1, 1), QLatin1String("Authorizations")))
        return true;
    const QString leaf = key.section(QLatin1Char('.'), -1);
    static const QStringList endings = { QStringLiteral("key"), QStringLiteral("token"),
        QStringLiteral("secret"), QStringLiteral("password"), QStringLiteral("authorization") };
    return std::any_of(endings.cbegin(), endings.cend(),
        [&leaf](const QString& ending) { return leaf.endsWith(ending, Qt::CaseInsensitive); });
}

// Whether a JSON value set at `path` holds a secret key inside it: a whole object set at once
// ("API", "API.HTTPHeaders") carries what its members would carry one by one.
bool holdsSecretKey(const QJsonValue& value, const QString& path)
{
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
            const QString member = path + QLatin1Char('.') + it.key();
            if (isSecretConfigKey(member) || holdsSecretKey(it.value(), member))
                return true;
        }
    } else if (value.isArray()) {
        const QJsonArray array = value.toArray();
        return std::any_of(array.cbegin(), array.cend(),
            [&path](const QJsonValue& element) { return holdsSecretKey(element, path); });
    }
    return false;
}

// The texts inside a secret JSON value, which a node may quote one by one.
void collectStrings(const QJsonValue& value, QStringList* strings)
{
    if (value.isString()) {
        strings->append(value.toString());
    } else if (value.isObject()) {
        const QJsonObject object = value.toObject();
        for (auto it = object.constBegin(); it != object.constEnd(); ++it)
            collectStrings(it.value(), strings);
    } else if (value.isArray()) {
        for (const QJsonValue& element : value.toArray())
            collectStrings(element, strings);
    }
}

// The secrets of a value set for a config key, empty when it holds none: the value itself and,
// for a JSON object or array, the texts inside it.
QStringList configValueSecrets(const QString& key, const QString& value)
{
    QJsonValue json;
    const QString trimmed = value.trimmed();
    if (trimmed.startsWith(QLatin1Char('{')) || trimmed.startsWith(QLatin1Char('['))) {
        const QJsonDocument document = QJsonDocument::fromJson(trimmed.toUtf8());
        json = document.isObject() ? QJsonValue(document.object()) : QJsonValue(document.array());
    }
    if (!isSecretConfigKey(key) && !holdsSecretKey(json, key))
        return {};
    QStringList secrets { value };
    collectStrings(json, &secrets);
    return secrets;
}

QString decoded(const QString& encoded)
{
    // Every request is logged: most items have nothing to decode.
    if (!encoded.contains(QLatin1Char('%')))
        return encoded;
    return QUrl::fromPercentEncoding(encoded.toUtf8());
}

// Values this short are no credential worth hiding, and masking them in free text would garble it.
constexpr qsizetype kMinimumMaskedLength = 4;

struct MaskedQuery {
    QString query; // fully encoded, secrets replaced
    QStringList secrets; // the replaced values, decoded
};

// Masks the user name and password of every URL in an encoded query value; returns them decoded.
QStringList maskUserInfoEncoded(QString& value)
{
    QStringList found;
    QString masked;
    qsizetype from = 0;
    QRegularExpressionMatchIterator matches = userInfoEncoded().globalMatch(value);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        found.append(decoded(match.captured(2)));
        masked += QStringView(value).mid(from, match.capturedStart(2) - from);
        masked += kMask;
        from = match.capturedEnd(2);
    }
    if (!found.isEmpty())
        value = masked + value.mid(from);
    return found;
}

MaskedQuery maskQuery(const QUrl& url)
{
    const bool serviceAdd = isServiceAdd(url);
    const bool configSet = isConfigSet(url);

    // Work on the encoded pieces so that every item that stays visible reads exactly as sent.
    QStringList pieces = url.query(QUrl::FullyEncoded).split(QLatin1Char('&'));
    MaskedQuery masked;
    int argIndex = 0;
    QString configKey;
    for (QString& piece : pieces) {
        const int equals = piece.indexOf(QLatin1Char('='));
        const QString name = decoded(equals < 0 ? piece : piece.left(equals));
        const bool arg = name == QLatin1String("arg");
        if (arg)
            ++argIndex;
        if (equals < 0)
            continue;
        const QString value = decoded(piece.mid(equals + 1));
        QStringList secrets;
        if (isCredentialItemName(name) || (serviceAdd && arg && argIndex == 3))
            secrets.append(value);
        else if (configSet && arg && argIndex == 1)
            configKey = value;
        else if (configSet && arg && argIndex == 2)
            secrets = configValueSecrets(configKey, value);
        if (!secrets.isEmpty()) {
            piece = piece.left(equals + 1) + kMask;
        } else {
            QString encodedValue = piece.mid(equals + 1);
            secrets = maskUserInfoEncoded(encodedValue);
            if (!secrets.isEmpty())
                piece = piece.left(equals + 1) + encodedValue;
        }
        masked.secrets.append(secrets);
    }
    masked.query = pieces.join(QLatin1Char('&'));
    return masked;
}

// The URL with its own user name and password, and the secrets of its query, masked.
QUrl maskedUrlOf(const QUrl& url, const MaskedQuery& masked)
{
    QUrl maskedUrl = url;
    if (!url.userInfo().isEmpty())
        maskedUrl.setUserInfo(kMask);
    if (!masked.secrets.isEmpty())
        maskedUrl.setQuery(masked.query, QUrl::StrictMode);
    return maskedUrl;
}

// The forms in which a node may quote a text inside JSON: escaped as JSON writers do, and as Go's
// writer does by default, which also escapes <, > and & and the two line separators.
QStringList jsonQuotedForms(const QString& text)
{
    QString escaped = QString::fromUtf8(QJsonDocument(QJsonArray { text }).toJson(QJsonDocument::Compact));
    escaped = escaped.mid(2, escaped.size() - 4); // without the array's [" and "]
    QString goEscaped = escaped;
    goEscaped.replace(QLatin1Char('<'), QLatin1String("\\u003c"))
        .replace(QLatin1Char('>'), QLatin1String("\\u003e"))
        .replace(QLatin1Char('&'), QLatin1String("\\u0026"))
        .replace(QChar(0x2028), QLatin1String("\\u2028"))
        .replace(QChar(0x2029), QLatin1String("\\u2029"));
    QStringList forms;
    for (const QString& form : { escaped, goEscaped }) {
        if (form != text && !forms.contains(form))
            forms.append(form);
    }
    return forms;
}

QString maskUserInfoInText(QString text)
{
    text.replace(userInfoInText(), QStringLiteral("\\1***@"));
    QString encoded = text;
    maskUserInfoEncoded(encoded);
    return encoded;
}

} // namespace

QString maskSecretsForLog(const QUrl& url)
{
    const bool userInfo = !url.userInfo().isEmpty();
    if (!userInfo && (!url.hasQuery() || !mayHoldSecret(url)))
        return url.toString(QUrl::FullyEncoded);
    const MaskedQuery masked = url.hasQuery() ? maskQuery(url) : MaskedQuery();
    if (!userInfo && masked.secrets.isEmpty())
        return url.toString(QUrl::FullyEncoded);
    return maskedUrlOf(url, masked).toString(QUrl::FullyEncoded);
}

QString maskSecretsInText(const QString& text, const QUrl& url)
{
    const MaskedQuery masked = url.hasQuery() ? maskQuery(url) : MaskedQuery();
    QString result = text;
    if (!masked.secrets.isEmpty() || !url.userInfo().isEmpty()) {
        const QUrl maskedUrl = maskedUrlOf(url, masked);
        // The whole URL first, in the forms the network layer writes it, so that it stays readable.
        result.replace(url.toString(QUrl::FullyEncoded), maskedUrl.toString(QUrl::FullyEncoded));
        result.replace(url.toString(), maskedUrl.toString());
        result.replace(url.toDisplayString(), maskedUrl.toDisplayString());
        // The longest first, so that a secret holding another is masked whole.
        QStringList secrets = masked.secrets;
        for (const QString& secret : masked.secrets)
            secrets.append(jsonQuotedForms(secret));
        std::sort(secrets.begin(), secrets.end(),
            [](const QString& a, const QString& b) { return a.size() > b.size(); });
        for (const QString& secret : std::as_const(secrets)) {
            if (secret.size() < kMinimumMaskedLength)
                continue;
            result.replace(secret, kMask);
            result.replace(QString::fromLatin1(QUrl::toPercentEncoding(secret)), kMask);
        }
    }
    // A node may quote a URL the request did not carry, such as one from its own config.
    return maskUserInfoInText(result);
}

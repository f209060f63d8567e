#include "logmasking.h"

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

// Whether any item of the query may be masked, read without taking the query apart: every
// request is logged, and most (the metadata lookups) hold nothing to mask.
bool mayHoldSecret(const QUrl& url)
{
    if (isServiceAdd(url) || isConfigSet(url))
        return true;
    const QString query = url.query(QUrl::FullyEncoded);
    for (const QStringView item : QStringView(query).tokenize(QLatin1Char('&'))) {
        const QStringView name = item.left(item.indexOf(QLatin1Char('=')));
        if (name.contains(QLatin1Char('%')) || isCredentialItemName(name))
            return true;
    }
    return false;
}

// Config values that are or may hold a secret: the remote pinning services (tokens live under
// "Pinning.RemoteServices.<name>.API.Key"), the node identity (its private key), and any leaf named
// like a key, token, secret or password.
bool isSecretConfigKey(const QString& key)
{
    const QString root = key.section(QLatin1Char('.'), 0, 0);
    if (root.compare(QLatin1String("Pinning"), Qt::CaseInsensitive) == 0
        || root.compare(QLatin1String("Identity"), Qt::CaseInsensitive) == 0)
        return true;
    const QString leaf = key.section(QLatin1Char('.'), -1);
    static const QStringList endings = { QStringLiteral("key"), QStringLiteral("token"),
        QStringLiteral("secret"), QStringLiteral("password") };
    return std::any_of(endings.cbegin(), endings.cend(),
        [&leaf](const QString& ending) { return leaf.endsWith(ending, Qt::CaseInsensitive); });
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
        bool secret = isCredentialItemName(name);
        if (name == QLatin1String("arg")) {
            ++argIndex;
            if (configSet && argIndex == 1 && equals >= 0)
                configKey = decoded(piece.mid(equals + 1));
            secret = secret || (serviceAdd && argIndex == 3)
                || (configSet && argIndex == 2 && isSecretConfigKey(configKey));
        }
        if (secret && equals >= 0) {
            masked.secrets.append(decoded(piece.mid(equals + 1)));
            piece = piece.left(equals + 1) + kMask;
        }
    }
    masked.query = pieces.join(QLatin1Char('&'));
    return masked;
}

} // namespace

QString maskSecretsForLog(const QUrl& url)
{
    if (!url.hasQuery() || !mayHoldSecret(url))
        return url.toString(QUrl::FullyEncoded);
    const MaskedQuery masked = maskQuery(url);
    if (masked.secrets.isEmpty())
        return url.toString(QUrl::FullyEncoded);

    QUrl maskedUrl = url;
    maskedUrl.setQuery(masked.query, QUrl::StrictMode);
    return maskedUrl.toString(QUrl::FullyEncoded);
}

QString maskSecretsInText(const QString& text, const QUrl& url)
{
    if (!url.hasQuery())
        return text;
    const MaskedQuery masked = maskQuery(url);
    if (masked.secrets.isEmpty())
        return text;

    QUrl maskedUrl = url;
    maskedUrl.setQuery(masked.query, QUrl::StrictMode);
    QString result = text;
    // The whole URL first, in the forms the network layer writes it, so that it stays readable.
    result.replace(url.toString(QUrl::FullyEncoded), maskedUrl.toString(QUrl::FullyEncoded));
    result.replace(url.toString(), maskedUrl.toString());
    result.replace(url.toDisplayString(), maskedUrl.toDisplayString());
    for (const QString& secret : masked.secrets) {
        if (secret.size() < kMinimumMaskedLength)
            continue;
        result.replace(secret, kMask);
        result.replace(QString::fromLatin1(QUrl::toPercentEncoding(secret)), kMask);
    }
    return result;
}

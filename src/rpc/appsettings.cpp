/*
 * Builds the application's settings store and two request headers, the optional Origin and the
 * User-Agent. The Origin path runs from the stored settings through applyOriginHeader and
 * configuredOriginHeaderValue to sanitizeOriginHeaderValue. When sending is off nothing is set;
 * when the stored value sanitizes to empty, the default built from the application version is used
 * instead.
 */
#include "appsettings.h"

#include <QCoreApplication>
#include <QNetworkRequest>

QSettings appSettings()
{
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Vaxel"),
                     QStringLiteral("settings"));
}

void applyConfiguredOriginHeader(QNetworkRequest& request)
{
    applyConfiguredOriginHeader(request, appSettings());
}

void applyConfiguredOriginHeader(QNetworkRequest& request, const QSettings& settings)
{
    applyOriginHeader(request, settings.value(QStringLiteral("http/sendOrigin"), false).toBool(),
                      settings.value(QStringLiteral("http/originValue"), QString()).toString());
}

void applyOriginHeader(QNetworkRequest& request, bool send, const QString& value)
{
    const QByteArray origin = configuredOriginHeaderValue(send, value);
    // An empty value leaves the request's Origin header as it was.
    if (!origin.isEmpty())
        request.setRawHeader(QByteArrayLiteral("Origin"), origin);
}

QByteArray configuredOriginHeaderValue(bool send, const QString& value)
{
    if (!send)
        return {};
    // A value that is empty or only whitespace falls back to the default, which is sanitized the
    // same way.
    QString origin = sanitizeOriginHeaderValue(value);
    if (origin.isEmpty())
        origin = sanitizeOriginHeaderValue(defaultHttpOriginValue());
    return origin.toUtf8();
}

QString sanitizeOriginHeaderValue(QString value)
{
    // Removing CR, LF and NUL keeps the value from breaking the header line; 300 characters left
    // after trimming are cut to 256.
    value.remove(QChar(u'\r'));
    value.remove(QChar(u'\n'));
    value.remove(QChar(u'\0'));
    value = value.trimmed();
    if (value.size() > 256)
        value.truncate(256);
    return value;
}

QString defaultHttpOriginValue()
{
    const QString version = QCoreApplication::applicationVersion().trimmed();
    return version.isEmpty() ? QStringLiteral("Vaxel") : QStringLiteral("Vaxel %1").arg(version);
}

QByteArray vaxelUserAgent()
{
    QString version = QCoreApplication::applicationVersion().trimmed();
    // With no application version set, the build's VAXEL_VERSION is used.
    if (version.isEmpty())
        version = QStringLiteral(VAXEL_VERSION);
    return QStringLiteral("Vaxel/%1").arg(version).toUtf8();
}

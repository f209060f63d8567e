#pragma once

#include <QByteArray>
#include <QSettings>
#include <QString>

class QNetworkRequest;

// The application's settings store; a fresh object on the same store per call.
QSettings appSettings();

// Optional Origin header on RPC requests, read from the settings at each request.
void applyConfiguredOriginHeader(QNetworkRequest& request);
// The same, read through a settings object the caller keeps on the application's store.
void applyConfiguredOriginHeader(QNetworkRequest& request, const QSettings& settings);
void applyOriginHeader(QNetworkRequest& request, bool send, const QString& value);
QByteArray configuredOriginHeaderValue(bool send, const QString& value);
QString sanitizeOriginHeaderValue(QString value);
QString defaultHttpOriginValue();

// "Vaxel/<version>": sent on every request so that a node never takes us for a browser.
QByteArray vaxelUserAgent();

#pragma once

#include <QString>

class QUrl;

// The fully encoded form of a request URL for the RPC log, with secrets replaced by "***":
// the access token of "/pin/remote/service/add" (its third "arg"), the value set for a config key
// that holds or may hold one (remote pinning services, identity, the RPC API's authorizations,
// Authorization headers, leaves named like a key, token, secret or password, and objects holding
// any of these), any query item named like a credential, and the user name and password of any
// URL, the request's own or one in an item ("https://***@host").
// The request itself keeps the real values; only what is written to the log is masked.
QString maskSecretsForLog(const QUrl& url);

// A failure text about the request to url with the same secrets masked: the network layer's
// error strings quote the whole URL, and a node may quote a value back, as sent or escaped inside
// JSON. The user name and password of any URL in the text are masked too, whether or not the
// request carried it.
QString maskSecretsInText(const QString& text, const QUrl& url);

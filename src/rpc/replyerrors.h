#pragma once

#include <QByteArray>
#include <QString>

class QNetworkReply;

// Texts for a reply that failed.

// What went wrong: the node's own message for an answer with an error status or a failure after
// its answer began, else the network layer's words; a transfer ended by the request's transfer
// timeout says so instead of "Operation canceled".
QString replyErrorString(const QNetworkReply* reply);

// The message of a node's error body: the "Message" of its JSON error object, or a short plain
// text; empty when the body holds neither (an HTML page, a long dump, nothing).
QString nodeErrorMessage(const QByteArray& body);

// The body of a failed reply when the node wrote it as its error text, else empty: only an answer
// with an error status is one. A body cut short by a dropped connection is data.
QByteArray nodeErrorBody(const QNetworkReply* reply, const QByteArray& body);

// The detail of a failed reply: the node's message in its error body, or else replyErrorString.
QString failureDetail(const QNetworkReply* reply, const QByteArray& body);

// Whether the node itself answered (with an error status or a failure after its answer began),
// as against a network failure: a node that answers is connected.
bool nodeAnswered(const QNetworkReply* reply);

// Whether the request's transfer timeout ended it: the node sent nothing for that long. The
// client's own cancels are marked and are not.
bool endedBySilenceLimit(const QNetworkReply* reply);

// Whether the request never reached a node that answers: nothing listens on the port, the host is
// not known or there is no way to it, or the connection closed, or the node stayed silent past the
// limit, before any answer began.
bool nodeNotReached(const QNetworkReply* reply);

// Whether the node refused the request itself rather than failing the command: Kubo answers 403 only
// to an origin or referer it does not allow, or to a request without the authorization it requires
// (API.Authorizations), and so refuses every request of ours alike.
bool requestsRefused(const QNetworkReply* reply);

#pragma once
// What the account flows share: the panel requests they send and the readers
// for the members of the panel's answers.
#include "core/json.h"
#include "panel/http_types.h"
#include "panel/one_shot.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <stdexcept>
#include <string_view>

namespace duvuzero::accountPanel {

// A panel answer that lacks what a flow needs. Its text names members, never values.
class AnswerError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Header names and values the flows send.
inline const QByteArray acceptHeader = QByteArrayLiteral("Accept");
inline const QByteArray contentTypeHeader = QByteArrayLiteral("Content-Type");
inline const QByteArray appKeyHeader = QByteArrayLiteral("x-app-key");
inline const QByteArray authorizationHeader = QByteArrayLiteral("Authorization");
QByteArray acceptJson();
QByteArray appKey();
QByteArray bearer(const QString &token);

// A request to the panel path `path` with exactly `headers`.
OneShotRequest panelRequest(const QByteArray &method, const QString &path, HeaderList headers,
                            decltype(OneShotRequest::body) body = {});

// The member under `key` when `value` is an object holding it (null included).
const Json *member(const Json &value, std::string_view key);
// Whether the member under `key` is JSON true.
bool isTrue(const Json &value, std::string_view key);
// The text under `key`, when it is text.
std::optional<QString> textAt(const Json &value, std::string_view key);
// The text under `key`; throws AnswerError naming `where` when it is not text.
QString requireText(const Json &value, std::string_view key, const char *where);
// The object under `key`; throws AnswerError naming `where` when it is not one.
const Json &requireObject(const Json &value, std::string_view key, const char *where);

// The account object as stored under "user": without the members whose
// values are secrets, which the store keeps sealed under their own keys.
QString storableUser(const Json &user);

// `text` with each non-empty secret, plain or percent-encoded, replaced by "<redacted>".
QString redacted(QString text, const QStringList &secrets);

} // namespace duvuzero::accountPanel

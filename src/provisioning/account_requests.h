#pragma once
// Reading and registering this installation's account of one protocol on a
// node: the shape every account API service shares. Failure texts are the
// protocol's own; each failure reaches the caller as a ProvisioningError.
#include "provisioning/provisioning_error.h"
#include "provisioning/provisioning_request.h"

#include <QCoroTask>

#include <optional>

namespace duvuzero {

struct AccountTexts {
    QString failed;  // "Failed to …: " before the quoted answer
    QString wrapped; // "Error …: " before any failure's text
    // Whether the answer is quoted as "{status} - {body}" or as the status alone.
    bool quoteBody = false;
};

inline QString quotedAnswer(const HttpResponse &response, const AccountTexts &texts)
{
    return texts.failed + (texts.quoteBody ? statusAndBody(response) : QString::number(response.status));
}

// The account at `path`, or none when the panel answers 404.
template<typename Record>
QCoro::Task<std::optional<Record>> readAccount(QString path, QByteArray body, AccountTexts texts)
{
    try {
        const HttpResponse response = co_await postToPanel(path, body);
        if (response.status == 404)
            co_return std::nullopt;
        if (response.status != 200)
            throw ProvisioningError(quotedAnswer(response, texts));
        co_return Record::fromJson(dataObject(response));
    } catch (...) {
        rethrowWrapped(texts.wrapped);
    }
}

// The account registered at `path`; 200 and 201 both succeed.
template<typename Record>
QCoro::Task<Record> registerAccount(QString path, QByteArray body, AccountTexts texts)
{
    try {
        const HttpResponse response = co_await postToPanel(path, body);
        if (response.status != 200 && response.status != 201)
            throw ProvisioningError(quotedAnswer(response, texts));
        co_return Record::fromJson(dataObject(response));
    } catch (...) {
        rethrowWrapped(texts.wrapped);
    }
}

} // namespace duvuzero

#pragma once
// The shared client of the panel API: default headers, 10 s connect and
// receive time-outs, and the request, response and error handlers that add
// the account credentials and write the redacted request log.
#include "panel/http_types.h"

#include <QCoroTask>

namespace duvuzero {

struct RequestOptions {
    // Leaves headers, request body and response body out of the log.
    bool sensitive = false;
    // Decodes and parses the body on a worker thread, so a large answer does
    // not hold up the user interface.
    bool parseOffThread = false;
};

class SharedClient {
public:
    static constexpr int timeoutSeconds = 10;

    // GET of an absolute URL; `headers` are merged over the default headers.
    // Gives the response for a status in 200..299, else throws ApiError.
    QCoro::Task<HttpResponse> get(QUrl url, HeaderList headers = {}, RequestOptions options = {});

private:
    HeaderList withCredentials(const QUrl &url, HeaderList headers) const;
};

// Created at first use, kept for the life of the process.
SharedClient &sharedClient();

// Log forms: header lists with credential values as "<redacted>", and
// bodies with credential members (passwords, tokens, keys) as "<redacted>".
// A body that opens like JSON but does not parse (cut short, or nested too
// deep) is logged by its size only: it may hold credentials that could not
// be found.
QString headersForLog(const HeaderList &headers);
QString bodyForLog(const QString &body);

// Whether a JSON member of this name holds a credential the log must not show.
bool isCredentialMember(const std::string &key);

} // namespace duvuzero

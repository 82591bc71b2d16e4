#pragma once
// The shared client of the panel API: default headers, 10 s connect and
// receive time-outs, and the request, response and error handlers that add
// the account credentials and write the redacted request log.
#include "panel/http_types.h"
#include "panel/log_redaction.h"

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

} // namespace duvuzero

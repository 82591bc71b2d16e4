#pragma once
// The shared client of the panel API: default headers, 10 s connect and
// receive time-outs within an overall limit, a bound on the answer's size,
// and the request, response and error handlers that add the account
// credentials and write the redacted request log.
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
    // No connection, or no byte of the answer, within this time fails the request.
    static constexpr int timeoutSeconds = 10;
    // The whole request, from sending to the answer's last byte, as long as
    // a one-shot request may take: a peer that drips its answer is not
    // waited for ever.
    static constexpr int limitSeconds = 30;
    // An answer longer than this fails the request (it is read no further).
    // Room for the largest catalogue the client serves well (5,000
    // locations come to about 15 MiB), far short of what fills memory.
    static constexpr qint64 maxBodyBytes = 32 * 1024 * 1024;

    // GET of an absolute URL; `headers` are merged over the default headers.
    // Gives the response for a status in 200..299, else throws ApiError.
    QCoro::Task<HttpResponse> get(QUrl url, HeaderList headers = {}, RequestOptions options = {});

private:
    HeaderList withCredentials(const QUrl &url, HeaderList headers) const;
};

// Created at first use, kept for the life of the process.
SharedClient &sharedClient();

} // namespace duvuzero

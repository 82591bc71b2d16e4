#pragma once
// One-shot requests: a single plain HTTP request with exactly the headers the
// caller gives, no shared handlers and no logging, bounded by one overall
// limit on the clock.
#include "core/clock.h"
#include "panel/http_types.h"

#include <QCoroTask>

#include <variant>

namespace duvuzero {

// Text fields sent as multipart/form-data, in this order.
struct MultipartFields {
    FormFields fields;
};

// The longest a one-shot request may take from sending to the end of the answer.
inline constexpr Millis oneShotLimit{30000};

struct OneShotRequest {
    QByteArray method = "GET";
    QUrl url;
    HeaderList headers;
    // No body, form fields (form-encoded, UTF-8), multipart text fields, or
    // raw bytes sent unchanged with the caller's Content-Type.
    std::variant<std::monostate, FormFields, MultipartFields, QByteArray> body;
    // A caller that others wait for may bound its request more tightly.
    Millis limit = oneShotLimit;
};

// Gives the answer whatever its status; fails with ApiError only when no
// answer came (no connection, connection closed, aborted, or no complete
// answer within the request's limit).
QCoro::Task<HttpResponse> sendOneShot(OneShotRequest request);

// The body of a response as JSON; throws ApiError when it is not JSON.
Json decodeJsonBody(const HttpResponse &response);

} // namespace duvuzero

#pragma once
// The panel's notifications and the response that carries them.
#include "core/json.h"
#include "panel/iso_date_time.h"

#include <QString>

#include <vector>

namespace duvuzero {

struct NotificationItem {
    qint64 id = 0;
    QString title;
    QString message;
    IsoDateTime createdAt;

    // Throws RecordError; "id" and "created_at" are required.
    static NotificationItem fromJson(const Json &object);
    Json toJson() const;
};

struct NotificationResponseModel {
    bool status = false;
    std::vector<NotificationItem> notifications;

    // Throws RecordError; "notifications" is required, and one bad entry
    // fails the whole response.
    static NotificationResponseModel fromJson(const Json &object);
    Json toJson() const;
};

} // namespace duvuzero

#pragma once
// Lets the main frame release the held-back deep links once it has drawn
// its first frame (QML sees it as the singleton "DeepLinks").
#include "app/deep_link_service.h"

#include <QObject>

namespace duvuzero {

class DeepLinkBridge : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    Q_INVOKABLE void markReady() { DeepLinkService::instance().markReady(); }
};

inline DeepLinkBridge &deepLinkBridge()
{
    static DeepLinkBridge bridge;
    return bridge;
}

} // namespace duvuzero

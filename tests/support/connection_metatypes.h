#pragma once
// The connection's enums as Qt Test data columns and signal arguments.
#include "connection/vpn_states.h"

#include <QMetaType>

Q_DECLARE_METATYPE(duvuzero::Protocols)
Q_DECLARE_METATYPE(duvuzero::DuvuzEroStates)

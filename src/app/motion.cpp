/*
 * The variable is read once, at construction; unset counts as animated.
 */
#include "app/motion.h"

namespace duvuzero {

Motion::Motion(QObject *parent)
    : QObject(parent), m_animated(qEnvironmentVariableIntValue("DUVUZERO_NO_ANIMATIONS") != 1)
{
}

} // namespace duvuzero

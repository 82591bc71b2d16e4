/*
 * Builds the process's one instance on the first instance() call.
 */
#include "app/vpn_state_file.h"

namespace duvuzero {

VpnStateFile &VpnStateFile::instance()
{
    static VpnStateFile file;
    return file;
}

} // namespace duvuzero

# The tunnel service's system files (system/): its systemd unit, its bus
# policy and activation file, its polkit action, its system user and its
# default configuration. The ones that name installed paths are configured
# into ${CMAKE_BINARY_DIR}/system. All are installed as the component
# "tunnel_service", with the service program when it is built here.
# Included after src/, so the service's target is known.
set(DUVUZERO_SYSTEM_SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/system)
# The sing-box the installed service runs: one the build bundles (installed
# beside the service, see cmake/install_layout.cmake), else the one the user
# installs, by default where sing-box's own Debian package puts it.
if(DUVUZERO_SINGBOX_EXECUTABLE)
  set(DUVUZERO_SERVICE_SINGBOX ${CMAKE_INSTALL_FULL_LIBEXECDIR}/duvuzero/sing-box)
else()
  set(DUVUZERO_SYSTEM_SINGBOX /usr/bin/sing-box CACHE FILEPATH "The sing-box the user provides, which the installed tunnel service runs")
  set(DUVUZERO_SERVICE_SINGBOX ${DUVUZERO_SYSTEM_SINGBOX})
endif()
set(DUVUZERO_SYSTEM_OUTPUT ${CMAKE_BINARY_DIR}/system)

foreach(name duvuzero-service.service org.duvuzero.Tunnel1.service service.conf)
  configure_file(${DUVUZERO_SYSTEM_SOURCE}/${name}.in ${DUVUZERO_SYSTEM_OUTPUT}/${name} @ONLY)
endforeach()

set(DUVUZERO_SYSTEMD_UNIT_DIR ${CMAKE_INSTALL_PREFIX}/lib/systemd/system)
set(DUVUZERO_DBUS_POLICY_DIR ${CMAKE_INSTALL_FULL_DATADIR}/dbus-1/system.d)

install(FILES ${DUVUZERO_SYSTEM_OUTPUT}/duvuzero-service.service
  DESTINATION ${DUVUZERO_SYSTEMD_UNIT_DIR} COMPONENT tunnel_service)
install(FILES ${DUVUZERO_SYSTEM_SOURCE}/org.duvuzero.Tunnel1.conf
  DESTINATION ${DUVUZERO_DBUS_POLICY_DIR} COMPONENT tunnel_service)
install(FILES ${DUVUZERO_SYSTEM_OUTPUT}/org.duvuzero.Tunnel1.service
  DESTINATION ${CMAKE_INSTALL_DATADIR}/dbus-1/system-services COMPONENT tunnel_service)
install(FILES ${DUVUZERO_SYSTEM_SOURCE}/org.duvuzero.tunnel.policy
  DESTINATION ${CMAKE_INSTALL_DATADIR}/polkit-1/actions COMPONENT tunnel_service)
install(FILES ${DUVUZERO_SYSTEM_SOURCE}/duvuzero-sysusers.conf
  DESTINATION lib/sysusers.d RENAME duvuzero.conf COMPONENT tunnel_service)
# The full folder, where the service looks: with the prefix /usr it is /etc.
install(FILES ${DUVUZERO_SYSTEM_OUTPUT}/service.conf
  DESTINATION ${CMAKE_INSTALL_FULL_SYSCONFDIR}/duvuzero COMPONENT tunnel_service)
if(TARGET duvuzero-service)
  # The DNS hook lies beside the service, where it looks for it.
  install(TARGETS duvuzero-service duvuzero-dns-hook
    RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/duvuzero COMPONENT tunnel_service)
endif()

# The files checked: well-formed, the keys the service relies on, and each
# installed at its place (tests/service/check_system_files.cmake).
if(DUVUZERO_BUILD_TESTS)
  find_program(DUVUZERO_XMLLINT xmllint)
  find_program(DUVUZERO_SYSTEMD_ANALYZE systemd-analyze)
  find_program(DUVUZERO_SYSTEMD_SYSUSERS systemd-sysusers)
  set(service_installed OFF)
  if(TARGET duvuzero-service)
    set(service_installed ON)
  endif()
  add_test(NAME system_files COMMAND ${CMAKE_COMMAND}
    -DSOURCE=${DUVUZERO_SYSTEM_SOURCE}
    -DOUTPUT=${DUVUZERO_SYSTEM_OUTPUT}
    -DBUILD=${CMAKE_BINARY_DIR}
    -DPREFIX=${CMAKE_INSTALL_PREFIX}
    -DLIBEXECDIR=${CMAKE_INSTALL_FULL_LIBEXECDIR}
    -DDATADIR=${CMAKE_INSTALL_FULL_DATADIR}
    -DSYSCONFDIR=${CMAKE_INSTALL_FULL_SYSCONFDIR}
    -DSERVICE_SINGBOX=${DUVUZERO_SERVICE_SINGBOX}
    -DUNITDIR=${DUVUZERO_SYSTEMD_UNIT_DIR}
    -DDBUSPOLICYDIR=${DUVUZERO_DBUS_POLICY_DIR}
    -DSERVICE_INSTALLED=${service_installed}
    -DXMLLINT=${DUVUZERO_XMLLINT}
    -DSYSTEMD_ANALYZE=${DUVUZERO_SYSTEMD_ANALYZE}
    -DSYSTEMD_SYSUSERS=${DUVUZERO_SYSTEMD_SYSUSERS}
    -P ${CMAKE_CURRENT_SOURCE_DIR}/tests/service/check_system_files.cmake)
endif()

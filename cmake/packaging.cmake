# The Debian package duvuzero_<version>_amd64.deb (CPack, DEB generator):
# the components "client" and "tunnel_service" in one package, with the
# maintainer scripts of packaging/debian. scripts/package builds it from a
# build folder of its own; `cpack -G DEB` in any configured build folder
# does the same from that folder's programs.
set(debian_source ${CMAKE_SOURCE_DIR}/packaging/debian)
set(debian_output ${CMAKE_BINARY_DIR}/packaging/debian)

# Debian's documents of the package: its copyright and its changelog,
# compressed as Debian wants it (no name or time stamp in the gzip header).
# The changelog's latest entry names the project's version.
file(STRINGS ${debian_source}/changelog changelog_head LIMIT_COUNT 1)
if(NOT changelog_head MATCHES "^duvuzero \\(${PROJECT_VERSION}\\) ")
  message(WARNING "packaging/debian/changelog: its latest entry is not version ${PROJECT_VERSION}")
endif()
find_program(DUVUZERO_GZIP gzip)
add_custom_command(OUTPUT ${debian_output}/changelog.gz
  COMMAND ${CMAKE_COMMAND} -E make_directory ${debian_output}
  COMMAND ${DUVUZERO_GZIP} -9 --no-name --force --keep --stdout ${debian_source}/changelog > ${debian_output}/changelog.gz
  DEPENDS ${debian_source}/changelog VERBATIM)
add_custom_target(duvuzero_debian_changelog ALL DEPENDS ${debian_output}/changelog.gz)
set(doc_destination ${CMAKE_INSTALL_DATADIR}/doc/duvuzero)
install(FILES ${debian_source}/copyright ${debian_output}/changelog.gz DESTINATION ${doc_destination} COMPONENT client)

# The maintainer scripts, and the configuration file dpkg keeps across upgrades.
set(control_files)
foreach(script postinst prerm postrm)
  configure_file(${debian_source}/${script} ${debian_output}/control/${script} COPYONLY
    FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  list(APPEND control_files ${debian_output}/control/${script})
endforeach()
configure_file(${debian_source}/conffiles ${debian_output}/control/conffiles COPYONLY)
list(APPEND control_files ${debian_output}/control/conffiles)

# The QML modules the client's QML imports (QtQuick, QtQuick.Controls.Basic,
# QtQuick.Templates) and those their qmldir files import in turn (QtQml,
# QtQml.WorkerScript, QtQuick.Controls.impl): QML plugins are loaded at run
# time, so the shared-library look-up cannot find them. qt6-qpa-plugins
# holds the Wayland and other platform plugins beside X11's.
set(qml_modules
  qml6-module-qtquick
  qml6-module-qtquick-controls
  qml6-module-qtquick-templates
  qml6-module-qtqml
  qml6-module-qtqml-workerscript)
# The client's icon font is linked to its package's copy. The tunnel service
# runs openvpn and nft, lives on the system bus and asks polkit; the
# maintainer scripts create the tunnel user (passwd) when systemd-sysusers is
# not there.
set(system_packages fonts-material-design-icons-iconfont openvpn nftables polkitd dbus passwd)
list(JOIN qml_modules ", " qml_depends)
list(JOIN system_packages ", " system_depends)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME duvuzero)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR DuvuzERO)
set(CPACK_PACKAGE_CONTACT "DuvuzERO <support@duvuzero.net>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop client of the DuvuzERO VPN service")
set(CPACK_PACKAGE_DESCRIPTION "DuvuzERO connects this computer to the DuvuzERO VPN service: VLESS,
VMess and WireGuard through sing-box, and OpenVPN. A privileged tunnel
service on the system bus runs the tunnels for the users polkit allows, so
the client itself runs without root. sing-box 1.11 or 1.12 is installed
separately.")
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL client tunnel_service)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://duvuzero.net/")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${qml_depends}, ${system_depends}")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-qpa-plugins, qt6-wayland")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${control_files})
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)

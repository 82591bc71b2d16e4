# Where `cmake --install` puts the client (GNUInstallDirs; shown for the
# prefix /usr), as the component "client":
#
#   /usr/bin/duvuzero                         the client
#   /usr/libexec/duvuzero/QimOVPN             the OpenVPN helper
#   /usr/share/duvuzero/assets/               artwork and fonts; the client finds
#                                             them at <bindir>/../share/duvuzero/assets
#   /usr/share/duvuzero/assets/openvpn/QimOVPN  a link to the helper above, the
#                                             asset the client unpacks it from
#   /usr/share/duvuzero/assets/singbox/sing-box a link to the sing-box the
#                                             service's configuration names
#   /usr/share/duvuzero/assets/fonts/MaterialIcons-Regular.ttf  a link to
#                                             the font's Debian package
#   /usr/share/applications/org.duvuzero.DuvuzERO.desktop
#   /usr/share/icons/hicolor/scalable/apps/org.duvuzero.DuvuzERO.svg
#   /usr/share/icons/hicolor/<N>x<N>/apps/org.duvuzero.DuvuzERO.png
#   /usr/share/metainfo/org.duvuzero.DuvuzERO.metainfo.xml
#
# The tunnel service and its system files are the component "tunnel_service"
# (cmake/system_files.cmake). Programs never go under share/: the asset
# folder holds links to them. Included after src/ and tools/, so their
# targets are known.
set(DUVUZERO_APP_ID org.duvuzero.DuvuzERO)
set(DUVUZERO_PACKAGING_SOURCE ${CMAKE_SOURCE_DIR}/packaging)
set(DUVUZERO_PACKAGING_OUTPUT ${CMAKE_BINARY_DIR}/packaging)
set(DUVUZERO_ICON_SIZES 16 22 24 32 48 64 128 256 512)
set(assets_destination ${CMAKE_INSTALL_DATADIR}/duvuzero/assets)

# The client and its command-line control.
foreach(program duvuzero duvuzero-ctl)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT client)
  endif()
endforeach()
if(TARGET QimOVPN)
  install(TARGETS QimOVPN RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/duvuzero COMPONENT client)
endif()

# The asset folder as the build makes it, less the programs copied into it
# and the Material Icons font, which is linked to its Debian package's copy.
install(DIRECTORY ${DUVUZERO_ASSETS_OUTPUT}/ DESTINATION ${assets_destination} COMPONENT client
  PATTERN openvpn EXCLUDE
  PATTERN singbox EXCLUDE
  PATTERN MaterialIcons-Regular.ttf EXCLUDE)

# A link <prefix>/<folder>/<name> to the absolute path `target` outside our
# own files: relative when the prefix is /usr (Debian wants links within
# /usr relative), absolute under any other prefix, where a relative one
# would point into that prefix. Decided at install time, when the prefix is
# known (CPack installs with the prefix /usr into a staging DESTDIR).
function(duvuzero_install_link folder name target)
  install(CODE "
    set(folder \"\${CMAKE_INSTALL_PREFIX}/${folder}\")
    set(link \"${target}\")
    if(CMAKE_INSTALL_PREFIX STREQUAL \"/usr\")
      file(RELATIVE_PATH link \"\${folder}\" \"${target}\")
    endif()
    file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${folder}\")
    message(STATUS \"Installing: \$ENV{DESTDIR}\${folder}/${name} -> \${link}\")
    file(CREATE_LINK \"\${link}\" \"\$ENV{DESTDIR}\${folder}/${name}\" SYMBOLIC)
  " COMPONENT client)
endfunction()

# The two program assets as links: the helper relative to the asset folder,
# sing-box to the one the tunnel service runs (DUVUZERO_SERVICE_SINGBOX,
# cmake/system_files.cmake), which the user provides unless the build bundles
# one. A client that runs the tunnel programs itself (root) unpacks them
# through these links.
set(links ${DUVUZERO_PACKAGING_OUTPUT}/asset-links)
file(RELATIVE_PATH helper_link ${CMAKE_INSTALL_FULL_DATADIR}/duvuzero/assets/openvpn
  ${CMAKE_INSTALL_FULL_LIBEXECDIR}/duvuzero/QimOVPN)
file(REMOVE_RECURSE ${links})
file(MAKE_DIRECTORY ${links}/openvpn ${links}/singbox)
file(CREATE_LINK ${helper_link} ${links}/openvpn/QimOVPN SYMBOLIC)
install(FILES ${links}/openvpn/QimOVPN DESTINATION ${assets_destination}/openvpn COMPONENT client)
if(DUVUZERO_SINGBOX_EXECUTABLE)
  # The bundled one lies beside the helper.
  file(RELATIVE_PATH singbox_link ${CMAKE_INSTALL_FULL_DATADIR}/duvuzero/assets/singbox
    ${CMAKE_INSTALL_FULL_LIBEXECDIR}/duvuzero/sing-box)
  file(CREATE_LINK ${singbox_link} ${links}/singbox/sing-box SYMBOLIC)
  install(FILES ${links}/singbox/sing-box DESTINATION ${assets_destination}/singbox COMPONENT client)
else()
  duvuzero_install_link(${assets_destination}/singbox sing-box ${DUVUZERO_SERVICE_SINGBOX})
endif()
# The Material Icons font of fonts-material-design-icons-iconfont (a
# dependency of the package), where the build found it.
set(icon_font /usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf)
if(EXISTS ${icon_font})
  duvuzero_install_link(${assets_destination}/fonts MaterialIcons-Regular.ttf ${icon_font})
endif()
if(DUVUZERO_SINGBOX_EXECUTABLE)
  install(PROGRAMS ${DUVUZERO_SINGBOX_EXECUTABLE} DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/duvuzero
    RENAME sing-box COMPONENT client)
endif()

# The desktop entry and the AppStream description.
set(DUVUZERO_RELEASE_DATE 2026-12-16)
configure_file(${DUVUZERO_PACKAGING_SOURCE}/${DUVUZERO_APP_ID}.metainfo.xml.in
  ${DUVUZERO_PACKAGING_OUTPUT}/${DUVUZERO_APP_ID}.metainfo.xml @ONLY)
install(FILES ${DUVUZERO_PACKAGING_SOURCE}/${DUVUZERO_APP_ID}.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT client)
install(FILES ${DUVUZERO_PACKAGING_OUTPUT}/${DUVUZERO_APP_ID}.metainfo.xml
  DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo COMPONENT client)

# The icon: the SVG as it is, and PNGs rendered from it at the usual sizes.
set(icon_svg ${DUVUZERO_PACKAGING_SOURCE}/icons/${DUVUZERO_APP_ID}.svg)
install(FILES ${icon_svg} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps COMPONENT client)
find_program(DUVUZERO_RSVG_CONVERT rsvg-convert)
if(DUVUZERO_RSVG_CONVERT)
  set(icon_pngs)
  foreach(size IN LISTS DUVUZERO_ICON_SIZES)
    set(png ${DUVUZERO_PACKAGING_OUTPUT}/icons/${size}x${size}/${DUVUZERO_APP_ID}.png)
    add_custom_command(OUTPUT ${png}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${DUVUZERO_PACKAGING_OUTPUT}/icons/${size}x${size}
      COMMAND ${DUVUZERO_RSVG_CONVERT} --width ${size} --height ${size} --output ${png} ${icon_svg}
      DEPENDS ${icon_svg} VERBATIM)
    list(APPEND icon_pngs ${png})
    install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps COMPONENT client)
  endforeach()
  add_custom_target(duvuzero_icons ALL DEPENDS ${icon_pngs})
else()
  message(WARNING "rsvg-convert (Debian package librsvg2-bin) not found: no PNG icons are rendered or installed")
endif()

# The desktop entry and the AppStream description are checked as the
# desktop's own tools read them.
if(DUVUZERO_BUILD_TESTS)
  find_program(DUVUZERO_DESKTOP_FILE_VALIDATE desktop-file-validate)
  find_program(DUVUZERO_APPSTREAMCLI appstreamcli)
  add_test(NAME desktop_entry_valid
    COMMAND ${DUVUZERO_DESKTOP_FILE_VALIDATE} ${DUVUZERO_PACKAGING_SOURCE}/${DUVUZERO_APP_ID}.desktop)
  add_test(NAME metainfo_valid
    COMMAND ${DUVUZERO_APPSTREAMCLI} validate --no-net ${DUVUZERO_PACKAGING_OUTPUT}/${DUVUZERO_APP_ID}.metainfo.xml)
endif()

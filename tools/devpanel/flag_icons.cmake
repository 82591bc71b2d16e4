# The SVG flags of the npm package flag-icons (MIT), which the development
# panel and store render as PNG. scripts/setup fetches the tarball of the
# version pinned in flag-icons.pin into the user's cache folder; here it is
# checked against the pinned SHA-512 and its flags (flags/4x3/*.svg) and
# LICENSE are unpacked into ${DEVPANEL_FLAG_ICONS_DIR}. Nothing of the
# package is run. Without the tarball the panel serves no flag pictures.
set(pin_file ${CMAKE_CURRENT_LIST_DIR}/flag-icons.pin)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${pin_file})
file(STRINGS ${pin_file} pin_version REGEX "^version ")
file(STRINGS ${pin_file} pin_sha512 REGEX "^sha512 ")
string(REPLACE "version " "" flag_icons_version "${pin_version}")
string(REPLACE "sha512 " "" flag_icons_sha512 "${pin_sha512}")

# The same folder scripts/setup fills.
if(DEFINED ENV{DUVUZERO_CACHE_DIR})
  set(cache_dir $ENV{DUVUZERO_CACHE_DIR})
elseif(DEFINED ENV{XDG_CACHE_HOME})
  set(cache_dir $ENV{XDG_CACHE_HOME}/duvuzero)
else()
  set(cache_dir $ENV{HOME}/.cache/duvuzero)
endif()
set(DUVUZERO_FLAG_ICONS_TARBALL "${cache_dir}/flag-icons-${flag_icons_version}.tgz" CACHE FILEPATH
  "The npm tarball of flag-icons (scripts/setup fetches it)")

set(DEVPANEL_FLAG_ICONS_DIR ${CMAKE_BINARY_DIR}/share/flag-icons)
set(stamp ${DEVPANEL_FLAG_ICONS_DIR}/.sha512)
if(EXISTS ${DUVUZERO_FLAG_ICONS_TARBALL})
  # A tarball fetched later, or replaced, configures again.
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${DUVUZERO_FLAG_ICONS_TARBALL})
  file(SHA512 ${DUVUZERO_FLAG_ICONS_TARBALL} tarball_sha512)
  set(unpacked_sha512 "")
  if(EXISTS ${stamp})
    file(READ ${stamp} unpacked_sha512)
  endif()
  if(NOT tarball_sha512 STREQUAL flag_icons_sha512)
    message(WARNING "${DUVUZERO_FLAG_ICONS_TARBALL} is not flag-icons ${flag_icons_version} (its SHA-512 differs): "
                    "the development panel serves no flag pictures; scripts/setup fetches it again")
    file(REMOVE_RECURSE ${DEVPANEL_FLAG_ICONS_DIR})
  elseif(NOT unpacked_sha512 STREQUAL tarball_sha512)
    set(unpacking ${CMAKE_BINARY_DIR}/share/flag-icons.unpacking)
    file(REMOVE_RECURSE ${unpacking} ${DEVPANEL_FLAG_ICONS_DIR})
    file(ARCHIVE_EXTRACT INPUT ${DUVUZERO_FLAG_ICONS_TARBALL} DESTINATION ${unpacking}
      PATTERNS package/LICENSE "package/flags/4x3/*.svg")
    file(RENAME ${unpacking}/package ${DEVPANEL_FLAG_ICONS_DIR})
    file(REMOVE_RECURSE ${unpacking})
    file(WRITE ${stamp} ${tarball_sha512})
  endif()
else()
  message(WARNING "No ${DUVUZERO_FLAG_ICONS_TARBALL}: the development panel serves no flag pictures "
                  "until scripts/setup has fetched flag-icons ${flag_icons_version}")
  file(REMOVE_RECURSE ${DEVPANEL_FLAG_ICONS_DIR})
endif()

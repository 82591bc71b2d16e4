# Checks the tunnel service's system files without root: the XML files are
# well-formed, each file holds what the service and the system rely on, the
# unit passes `systemd-analyze verify`, the system user is made as meant, and
# an install into a temporary DESTDIR puts every file at its place.
# Run by CTest as `cmake -P` with the paths of cmake/system_files.cmake.
cmake_minimum_required(VERSION 3.25)

set(failures "")
function(fail text)
  set(failures "${failures}  ${text}\n" PARENT_SCOPE)
endfunction()
function(expect what actual expected)
  if(NOT actual STREQUAL expected)
    set(failures "${failures}  ${what}: \"${actual}\", expected \"${expected}\"\n" PARENT_SCOPE)
  endif()
endfunction()

# The value of an XPath expression over `file` (a string or a count).
function(xpath file expression out)
  execute_process(COMMAND ${XMLLINT} --xpath "${expression}" ${file}
    OUTPUT_VARIABLE value OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  set(${out} "${value}" PARENT_SCOPE)
endfunction()

# The `Key=Value` lines of one section of an INI-style file, as the lists
# keys_<prefix> and <prefix>_<Key> (a key given on several lines holds each).
function(read_ini file section prefix)
  file(STRINGS ${file} lines)
  set(current "")
  set(keys "")
  foreach(line IN LISTS lines)
    string(STRIP "${line}" line)
    if(line STREQUAL "" OR line MATCHES "^[#;]")
      continue()
    elseif(line MATCHES "^\\[(.*)\\]$")
      set(current "${CMAKE_MATCH_1}")
    elseif(current STREQUAL section AND line MATCHES "^([A-Za-z0-9_-]+)=(.*)$")
      list(APPEND keys ${CMAKE_MATCH_1})
      list(APPEND ${prefix}_${CMAKE_MATCH_1} "${CMAKE_MATCH_2}")
      set(${prefix}_${CMAKE_MATCH_1} "${${prefix}_${CMAKE_MATCH_1}}" PARENT_SCOPE)
    endif()
  endforeach()
  list(REMOVE_DUPLICATES keys)
  set(keys_${prefix} "${keys}" PARENT_SCOPE)
endfunction()

set(unit ${OUTPUT}/duvuzero-service.service)
set(activation ${OUTPUT}/org.duvuzero.Tunnel1.service)
set(config ${OUTPUT}/service.conf)
set(bus_policy ${SOURCE}/org.duvuzero.Tunnel1.conf)
set(polkit_action ${SOURCE}/org.duvuzero.tunnel.policy)
set(sysusers ${SOURCE}/duvuzero-sysusers.conf)
set(service_program ${LIBEXECDIR}/duvuzero/duvuzero-service)

# Nothing left unconfigured.
foreach(file ${unit} ${activation} ${config})
  file(READ ${file} text)
  if(text MATCHES "@[A-Z_]+@")
    fail("${file} still holds ${CMAKE_MATCH_0}")
  endif()
endforeach()

# --- The XML files -----------------------------------------------------------
if(NOT XMLLINT)
  message(FATAL_ERROR "xmllint not found (Debian package libxml2-utils)")
endif()
foreach(file ${bus_policy} ${polkit_action})
  execute_process(COMMAND ${XMLLINT} --noout ${file} RESULT_VARIABLE result ERROR_VARIABLE errors)
  if(NOT result EQUAL 0)
    fail("xmllint --noout ${file}: ${errors}")
  endif()
endforeach()
set(polkit_dtd /usr/share/polkit-1/policyconfig-1.dtd)
if(EXISTS ${polkit_dtd})
  execute_process(COMMAND ${XMLLINT} --noout --dtdvalid ${polkit_dtd} ${polkit_action}
    RESULT_VARIABLE result ERROR_VARIABLE errors)
  if(NOT result EQUAL 0)
    fail("${polkit_action} is not valid against ${polkit_dtd}: ${errors}")
  endif()
endif()

# The polkit action: its texts and defaults.
set(action "//action[@id='org.duvuzero.tunnel.control']")
xpath(${polkit_action} "count(//action)" value)
expect("polkit actions" "${value}" 1)
xpath(${polkit_action} "string(${action}/description)" value)
expect("polkit description" "${value}" "Control the DuvuzERO VPN tunnel")
xpath(${polkit_action} "string(${action}/message)" value)
expect("polkit message" "${value}" "Authentication is required to start or stop the DuvuzERO VPN tunnel")
foreach(pair allow_any=auth_admin_keep allow_inactive=auth_admin_keep allow_active=yes)
  string(REPLACE "=" ";" pair ${pair})
  list(GET pair 0 key)
  list(GET pair 1 wanted)
  xpath(${polkit_action} "string(${action}/defaults/${key})" value)
  expect("polkit default ${key}" "${value}" "${wanted}")
endforeach()

# The bus policy: root alone owns the name; the service's interface and the
# three standard ones are open to all callers, nothing else.
set(name org.duvuzero.Tunnel1)
xpath(${bus_policy} "count(/busconfig/policy[@user='root']/allow[@own='${name}'])" value)
expect("root may own ${name}" "${value}" 1)
xpath(${bus_policy} "count(//allow[@own or @own_prefix])" value)
expect("allowed owners" "${value}" 1)
foreach(interface ${name} org.freedesktop.DBus.Introspectable org.freedesktop.DBus.Properties
        org.freedesktop.DBus.Peer)
  set(rule "@send_destination='${name}' and @send_interface='${interface}' and count(@*)=2")
  xpath(${bus_policy} "count(/busconfig/policy[@context='default']/allow[${rule}])" value)
  expect("anyone may call ${interface}" "${value}" 1)
endforeach()
set(rule "@send_destination or @send_interface or @send_path or @send_member or @send_type")
xpath(${bus_policy} "count(//allow[${rule}])" value)
expect("send rules" "${value}" 4)

# --- The unit ------------------------------------------------------------------
read_ini(${unit} Service unit)
foreach(pair
    Type=dbus BusName=${name} ExecStart=${service_program}
    ProtectSystem=strict ProtectHome=yes PrivateTmp=yes NoNewPrivileges=yes
    RuntimeDirectory=duvuzero RuntimeDirectoryMode=0711 RuntimeDirectoryPreserve=yes ReadWritePaths=-/etc/resolv.conf
    CacheDirectory=duvuzero CacheDirectoryMode=0700
    ProtectKernelModules=yes ProtectControlGroups=yes RestrictSUIDSGID=yes LockPersonality=yes
    RestrictNamespaces=pid)
  string(FIND ${pair} "=" at)
  string(SUBSTRING ${pair} 0 ${at} key)
  math(EXPR at "${at} + 1")
  string(SUBSTRING ${pair} ${at} -1 wanted)
  expect("unit ${key}" "${unit_${key}}" "${wanted}")
endforeach()
# The bounding set is the union of its lines, none of them inverted.
set(capabilities "")
foreach(line IN LISTS unit_CapabilityBoundingSet)
  if(line MATCHES "^~" OR line STREQUAL "")
    fail("unit CapabilityBoundingSet line \"${line}\" does not add to the set")
  endif()
  string(REPLACE " " ";" words "${line}")
  list(APPEND capabilities ${words})
endforeach()
list(REMOVE_ITEM capabilities "")
list(SORT capabilities)
list(JOIN capabilities " " capabilities)
expect("unit capabilities" "${capabilities}"
  "CAP_CHOWN CAP_DAC_OVERRIDE CAP_FOWNER CAP_KILL CAP_NET_ADMIN CAP_NET_BIND_SERVICE CAP_NET_RAW CAP_SETGID CAP_SETPCAP CAP_SETUID CAP_SYS_ADMIN")
# What would take the tunnel device or netlink away, or the service's root.
foreach(key PrivateNetwork PrivateDevices RestrictAddressFamilies User DynamicUser)
  if(key IN_LIST keys_unit)
    fail("unit sets ${key}=${unit_${key}}")
  endif()
endforeach()

# systemd's own reading of the unit. The service program is not installed
# where this runs, so a copy names an existing program in its place.
if(SYSTEMD_ANALYZE)
  set(verify_dir ${BUILD}/system-files-check/verify)
  file(REMOVE_RECURSE ${verify_dir})
  file(READ ${unit} text)
  string(REPLACE "ExecStart=${service_program}" "ExecStart=${CMAKE_COMMAND}" text "${text}")
  file(WRITE ${verify_dir}/duvuzero-service.service "${text}")
  execute_process(COMMAND ${SYSTEMD_ANALYZE} verify --man=no ${verify_dir}/duvuzero-service.service
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT result EQUAL 0 OR output MATCHES "duvuzero-service")
    fail("systemd-analyze verify (exit ${result}): ${output}")
  else()
    message(STATUS "systemd-analyze verify: no complaint")
  endif()
else()
  message(STATUS "systemd-analyze not found: the unit's keys are checked above, not systemd's reading of it")
endif()

# --- The activation file -------------------------------------------------------
read_ini(${activation} "D-BUS Service" activation)
expect("activation Name" "${activation_Name}" ${name})
expect("activation Exec" "${activation_Exec}" ${service_program})
expect("activation User" "${activation_User}" root)
expect("activation SystemdService" "${activation_SystemdService}" duvuzero-service.service)

# --- The configuration ---------------------------------------------------------
file(STRINGS ${config} lines)
set(config_keys "")
foreach(line IN LISTS lines)
  string(STRIP "${line}" line)
  if(line STREQUAL "" OR line MATCHES "^#")
    continue()
  elseif(line MATCHES "^([a-z_]+) = (.+)$")
    list(APPEND config_keys ${CMAKE_MATCH_1})
    set(config_${CMAKE_MATCH_1} "${CMAKE_MATCH_2}")
  else()
    fail("service.conf line \"${line}\" is not `key = value`")
  endif()
endforeach()
list(SORT config_keys)
expect("service.conf keys" "${config_keys}" "openvpn;singbox;tunnel_user")
expect("service.conf singbox" "${config_singbox}" ${SERVICE_SINGBOX})
expect("service.conf openvpn" "${config_openvpn}" /usr/sbin/openvpn)
expect("service.conf tunnel_user" "${config_tunnel_user}" duvuzero-tunnel)

# --- The system user -----------------------------------------------------------
if(SYSTEMD_SYSUSERS)
  set(root ${BUILD}/system-files-check/sysusers-root)
  file(REMOVE_RECURSE ${root})
  file(MAKE_DIRECTORY ${root}/etc)
  configure_file(${sysusers} ${root}/usr/lib/sysusers.d/duvuzero.conf COPYONLY)
  execute_process(COMMAND ${SYSTEMD_SYSUSERS} --root=${root}
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  set(passwd "")
  if(EXISTS ${root}/etc/passwd)
    file(STRINGS ${root}/etc/passwd passwd)
  endif()
  if(NOT result EQUAL 0 OR NOT passwd MATCHES "^duvuzero-tunnel:x:([0-9]+):([0-9]+):[^:]*:/nonexistent:/usr/sbin/nologin$")
    fail("systemd-sysusers (exit ${result}) made \"${passwd}\": ${output}")
  elseif(CMAKE_MATCH_1 GREATER_EQUAL 1000)
    fail("duvuzero-tunnel is not a system user: uid ${CMAKE_MATCH_1}")
  endif()
else()
  file(STRINGS ${sysusers} entries REGEX "^u ")
  if(NOT entries MATCHES "^u +duvuzero-tunnel +- +\"[^\"]+\" +/nonexistent +/usr/sbin/nologin$")
    fail("sysusers entry: \"${entries}\"")
  endif()
endif()

# --- The install ---------------------------------------------------------------
set(destdir ${BUILD}/system-files-check/destdir)
file(REMOVE_RECURSE ${destdir})
set(ENV{DESTDIR} ${destdir})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --component tunnel_service
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
unset(ENV{DESTDIR})
if(NOT result EQUAL 0)
  fail("cmake --install: ${output}")
endif()
set(expected
  ${UNITDIR}/duvuzero-service.service=${unit}
  ${DBUSPOLICYDIR}/org.duvuzero.Tunnel1.conf=${bus_policy}
  ${DATADIR}/dbus-1/system-services/org.duvuzero.Tunnel1.service=${activation}
  ${DATADIR}/polkit-1/actions/org.duvuzero.tunnel.policy=${polkit_action}
  ${PREFIX}/lib/sysusers.d/duvuzero.conf=${sysusers}
  ${SYSCONFDIR}/duvuzero/service.conf=${config})
if(SERVICE_INSTALLED)
  list(APPEND expected ${service_program}= ${LIBEXECDIR}/duvuzero/duvuzero-dns-hook=)
endif()
set(wanted_files "")
foreach(pair IN LISTS expected)
  string(REPLACE "=" ";" pair "${pair}")
  list(GET pair 0 place)
  list(GET pair 1 origin)
  list(APPEND wanted_files ${place})
  if(origin AND EXISTS ${destdir}${place})
    file(READ ${destdir}${place} installed)
    file(READ ${origin} original)
    if(NOT installed STREQUAL original)
      fail("${place} differs from ${origin}")
    endif()
  endif()
endforeach()
file(GLOB_RECURSE installed_files LIST_DIRECTORIES false RELATIVE ${destdir} ${destdir}/*)
list(TRANSFORM installed_files PREPEND /)
list(SORT installed_files)
list(SORT wanted_files)
list(JOIN installed_files "\n    " installed_text)
list(JOIN wanted_files "\n    " wanted_text)
expect("installed files" "\n    ${installed_text}" "\n    ${wanted_text}")
file(REMOVE_RECURSE ${BUILD}/system-files-check)

if(failures)
  message(FATAL_ERROR "The tunnel service's system files:\n${failures}")
endif()
message(STATUS "The tunnel service's system files: all checks hold")

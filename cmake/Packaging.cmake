# The Debian packages (CPack, built by scripts/package): kestrova-backend and kestrova-rooms, each with its
# program, config, systemd unit, sysusers entry and operations page, and kestrova, the game with its assets.
# One set of paths, the same in the units, the configs and the docs: programs in /usr/bin (the game in
# /usr/games), configs in /etc/kestrova, state in /var/lib/kestrova, units in /lib/systemd/system.

set(deb ${PROJECT_SOURCE_DIR}/packaging/debian)
set(docs ${PROJECT_SOURCE_DIR}/docs)
set(deb_gen ${CMAKE_BINARY_DIR}/packaging)

# Debian's changelog and the manual pages, compressed as Debian wants them (gzip -9n: no name or time stamp
# inside). configure_file makes a change to a source configure again.
file(MAKE_DIRECTORY ${deb_gen}/man)
configure_file(${deb}/changelog.in ${deb_gen}/changelog @ONLY)
execute_process(COMMAND gzip -9nc ${deb_gen}/changelog OUTPUT_FILE ${deb_gen}/changelog.Debian.gz COMMAND_ERROR_IS_FATAL ANY)
# Our packages are not uploaded to Debian's archive, so no first upload closes an ITP bug.
foreach(package kestrova kestrova-backend kestrova-rooms)
  file(WRITE ${deb_gen}/lintian/${package} "${package}: initial-upload-closes-no-bugs\n")
endforeach()
foreach(page kestrova-backend.8 kestrova-rooms.8 kestrova.6)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/man/${page} ${deb_gen}/man/${page} COPYONLY)
  execute_process(COMMAND gzip -9nc ${deb_gen}/man/${page} OUTPUT_FILE ${deb_gen}/man/${page}.gz COMMAND_ERROR_IS_FATAL ANY)
endforeach()

# Each server: program, config (a conffile, readable by the service alone), unit, sysusers entry, pages.
function(kestrova_server_package component program config)
  set(package kestrova-${component})
  install(TARGETS ${program} RUNTIME DESTINATION bin COMPONENT ${component})
  # postinst makes it root:kestrova 0640: it may come to name a database or key files.
  install(FILES ${docs}/${package}.conf.example DESTINATION /etc/kestrova RENAME ${config} COMPONENT ${component})
  install(FILES ${docs}/${package}.service DESTINATION /lib/systemd/system COMPONENT ${component})
  install(FILES ${deb}/kestrova.sysusers DESTINATION lib/sysusers.d RENAME ${package}.conf COMPONENT ${component})
  install(FILES ${deb_gen}/man/${package}.8.gz DESTINATION share/man/man8 COMPONENT ${component})
  install(FILES ${deb_gen}/lintian/${package} DESTINATION share/lintian/overrides COMPONENT ${component})
  # The pages an operator needs beside the program: the server's own, how the settings are read (the
  # mistakes that stop a start, SIGHUP), and the packages' paths and units.
  install(FILES ${docs}/${component}-operations.md ${docs}/server-configuration.md ${docs}/packages.md
          ${deb}/copyright ${deb_gen}/changelog.Debian.gz DESTINATION share/doc/${package} COMPONENT ${component})
  # The maintainer scripts, from one template for both.
  set(PACKAGE ${package})
  set(UNIT ${package}.service)
  set(CONFIG /etc/kestrova/${config})
  set(SYSUSERS ${package}.conf)
  set(out ${deb_gen}/${component})
  foreach(script postinst prerm postrm)
    configure_file(${deb}/${script}.in ${out}/${script} @ONLY
                   FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  endforeach()
  file(WRITE ${out}/conffiles "/etc/kestrova/${config}\n")
  string(TOUPPER ${component} C)
  set(CPACK_DEBIAN_${C}_PACKAGE_CONTROL_EXTRA "${out}/postinst;${out}/prerm;${out}/postrm;${out}/conffiles" PARENT_SCOPE)
endfunction()

kestrova_server_package(backend kestrova-backend backend.conf)
kestrova_server_package(rooms kestrova-rooms rooms.conf)

# The game: the program, where AssetPath() finds its assets beside it (../share/games/kestrova).
install(TARGETS kestrova RUNTIME DESTINATION games COMPONENT game)
install(DIRECTORY ${CMAKE_BINARY_DIR}/assets/ DESTINATION share/games/kestrova COMPONENT game
        PATTERN .baked EXCLUDE PATTERN contact-sheet.png EXCLUDE PATTERN CMakeFiles EXCLUDE PATTERN "*.cmake" EXCLUDE)
install(FILES ${deb}/kestrova.desktop DESTINATION share/applications COMPONENT game)
install(FILES ${deb_gen}/man/kestrova.6.gz DESTINATION share/man/man6 COMPONENT game)
install(FILES ${deb_gen}/lintian/kestrova DESTINATION share/lintian/overrides COMPONENT game)
install(FILES ${deb}/copyright ${deb_gen}/changelog.Debian.gz DESTINATION share/doc/kestrova COMPONENT game)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kestrova)
set(CPACK_PACKAGE_VENDOR "Kestrova developers")
set(CPACK_PACKAGE_CONTACT "Kestrova developers <dev@kestrova.example>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL backend rooms game)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
# The libraries' packages come from dpkg-shlibdeps; what the programs need besides is named below.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# systemd-sysusers makes the kestrova user; adduser where there is no systemd (a container).
set(server_depends "init-system-helpers (>= 1.54~), adduser")
set(CPACK_DEBIAN_BACKEND_PACKAGE_NAME kestrova-backend)
set(CPACK_DEBIAN_BACKEND_PACKAGE_SECTION net)
set(CPACK_DEBIAN_BACKEND_PACKAGE_DEPENDS "${server_depends}")
set(CPACK_DEBIAN_BACKEND_PACKAGE_RECOMMENDS systemd)
set(CPACK_DEBIAN_BACKEND_DESCRIPTION "Kestrova cloud backend
The backend of the Kestrova running game: anonymous accounts, the uploaded
saves, and the game-info and version records, over HTTPS, stored in SQLite or
PostgreSQL. Runs as the systemd service kestrova-backend; its first run is
kestrova-backend admin init.")
set(CPACK_DEBIAN_ROOMS_PACKAGE_NAME kestrova-rooms)
set(CPACK_DEBIAN_ROOMS_PACKAGE_SECTION net)
set(CPACK_DEBIAN_ROOMS_PACKAGE_DEPENDS "${server_depends}")
set(CPACK_DEBIAN_ROOMS_PACKAGE_RECOMMENDS systemd)
set(CPACK_DEBIAN_ROOMS_DESCRIPTION "Kestrova realtime room server
The room server of the Kestrova running game: lobby, rooms, properties, the
master client, remote calls and object streams over UDP (ENet), one region
per process. Runs as the systemd service kestrova-rooms.")
set(CPACK_DEBIAN_GAME_PACKAGE_NAME kestrova)
set(CPACK_DEBIAN_GAME_PACKAGE_SECTION games)
# The labels' font is read from its Debian path.
set(CPACK_DEBIAN_GAME_PACKAGE_DEPENDS "fonts-dotgothic16")
set(CPACK_DEBIAN_GAME_DESCRIPTION "2-D online multiplayer running game
Steer a runner across looping tile maps and race, battle or team-battle other
players online. With no configuration the game starts its own room server and
backend on this machine, so it plays at once.")

include(CPack)

# What `make install` puts where, and the Debian packages `make package` builds from it: `velunor` (the
# diary) and `velunor-site` (the relay as a system service). Paths follow the install prefix, so
# `cmake --install build --prefix /usr` and DESTDIR staging both work.
set(VELUN_PACKAGING ${CMAKE_CURRENT_SOURCE_DIR}/packaging/linux)
set(VELUN_APP_ID app.velunor.Velunor)
find_program(VELUN_GZIP gzip REQUIRED)

# Man pages go compressed, as Debian ships them.
function(velun_man_page name component)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/man/${name}.1.gz)
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/man
    COMMAND ${VELUN_GZIP} -9nc ${VELUN_PACKAGING}/${name}.1 > ${out}
    DEPENDS ${VELUN_PACKAGING}/${name}.1)
  add_custom_target(${name}_man ALL DEPENDS ${out})
  install(FILES ${out} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT ${component})
endfunction()

if(VELUN_DESKTOP)
  install(TARGETS velunor RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT desktop)
  install(FILES ${VELUN_PACKAGING}/${VELUN_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications
          COMPONENT desktop)
  install(FILES ${VELUN_PACKAGING}/${VELUN_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo
          COMPONENT desktop)
  install(FILES ${VELUN_PACKAGING}/${VELUN_APP_ID}.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
          COMPONENT desktop)
  # Bitmaps for the desktops and menus that do not draw SVG icons, drawn from the one picture.
  find_program(VELUN_RSVG rsvg-convert REQUIRED)
  set(icon_outputs)
  foreach(size 16 24 32 48 64 128 256 512)
    set(png ${CMAKE_CURRENT_BINARY_DIR}/icons/${size}x${size}/${VELUN_APP_ID}.png)
    add_custom_command(OUTPUT ${png}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/icons/${size}x${size}
      COMMAND ${VELUN_RSVG} -w ${size} -h ${size} -o ${png} ${VELUN_PACKAGING}/${VELUN_APP_ID}.svg
      DEPENDS ${VELUN_PACKAGING}/${VELUN_APP_ID}.svg)
    list(APPEND icon_outputs ${png})
    install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps COMPONENT desktop)
  endforeach()
  add_custom_target(velun_icons ALL DEPENDS ${icon_outputs})
  velun_man_page(velunor desktop)
endif()

if(TARGET velunor-site)
  install(TARGETS velunor-site RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT site)
  velun_man_page(velunor-site site)
  install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/docs/relay.md DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/velunor-site
          COMPONENT site)
  # The unit names the program by its full path, which is known only once the prefix is.
  install(CODE "
    set(bindir \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
    set(docdir \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/doc/velunor-site\")
    file(READ \"${VELUN_PACKAGING}/velunor-site.service.in\" unit)
    string(REPLACE \"@BINDIR@\" \"\${bindir}\" unit \"\${unit}\")
    string(REPLACE \"@DOCDIR@\" \"\${docdir}\" unit \"\${unit}\")
    file(WRITE \"${CMAKE_CURRENT_BINARY_DIR}/velunor-site.service\" \"\${unit}\")
    file(INSTALL \"${CMAKE_CURRENT_BINARY_DIR}/velunor-site.service\"
         DESTINATION \"\${CMAKE_INSTALL_PREFIX}/lib/systemd/system\")
  " COMPONENT site)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Velunor")
set(CPACK_PACKAGE_CONTACT "Velunor <support@velunor.app>")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://velunor.app/")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The libraries each program links come from dpkg-shlibdeps; what is opened at run time is named here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_DESKTOP_PACKAGE_NAME velunor)
set(CPACK_DEBIAN_DESKTOP_PACKAGE_SECTION science)
# libcurl is loaded on the first request; the session bus carries notifications and the one-window rule.
set(CPACK_DEBIAN_DESKTOP_PACKAGE_DEPENDS "libcurl4")
set(CPACK_DEBIAN_DESKTOP_PACKAGE_RECOMMENDS "dbus-user-session, gnome-keyring")
set(CPACK_COMPONENT_DESKTOP_DESCRIPTION "ИИ-велунор: дневник самоконтроля при диабете с ИИ-помощником
Короткие записи о сахаре, еде, таблетках и самочувствии словами в чате или кнопками; помощник
превращает их в журнал, держит версии о том, что влияет на сахар, и пишет отчёты. Напоминания
приходят уведомлениями рабочего стола; синхронизация между устройствами зашифрована на них самих.")
set(CPACK_DEBIAN_SITE_PACKAGE_NAME velunor-site)
set(CPACK_DEBIAN_SITE_PACKAGE_SECTION net)
set(CPACK_COMPONENT_SITE_DESCRIPTION "ИИ-велунор: сервер синхронизации
Ретранслятор, через который устройства одной группы обмениваются зашифрованным дневником, и другие
службы сайта. Служба systemd velunor-site.service работает без своей учётной записи и видит только
свою папку в /var/lib.")
if(VELUN_DESKTOP)
  set(CPACK_COMPONENTS_ALL desktop site)
else()
  set(CPACK_COMPONENTS_ALL site)
endif()
include(CPack)

# Installing Tidora where a freedesktop desktop finds it, a Debian package through CPack, and an
# application bundle on macOS. Included once the `tidora` executable target exists.
include(GNUInstallDirs)

set(TIDORA_APP_ID "org.tidora.Tidora")
# The icon in every size (TIDORA_ICON_DIR, TIDORA_ICON_SIZES, the target tidora_icons) is drawn
# from the logo next to the program, which shows the small ones itself.

if(APPLE)
    set_source_files_properties(${TIDORA_ICNS} PROPERTIES MACOSX_PACKAGE_LOCATION Resources GENERATED TRUE)
    target_sources(tidora PRIVATE ${TIDORA_ICNS})
    add_dependencies(tidora tidora_icons)
    set_target_properties(tidora PROPERTIES
        MACOSX_BUNDLE TRUE
        OUTPUT_NAME Tidora
        MACOSX_BUNDLE_INFO_PLIST ${PROJECT_SOURCE_DIR}/packaging/macos/Info.plist.in
        MACOSX_BUNDLE_BUNDLE_NAME "Tidora"
        MACOSX_BUNDLE_GUI_IDENTIFIER ${TIDORA_APP_ID}
        MACOSX_BUNDLE_ICON_FILE tidora.icns
        MACOSX_BUNDLE_SHORT_VERSION_STRING ${PROJECT_VERSION}
        MACOSX_BUNDLE_BUNDLE_VERSION ${PROJECT_VERSION}
        MACOSX_BUNDLE_COPYRIGHT "Tidora developers")
    install(TARGETS tidora BUNDLE DESTINATION .)
else()
    install(TARGETS tidora RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    # What Debian's own stripping also takes out: the compilers' names, which nothing reads.
    install(CODE "execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment --remove-section=.note
                  \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/tidora\" COMMAND_ERROR_IS_FATAL ANY)")
    install(FILES ${PROJECT_SOURCE_DIR}/packaging/linux/tidora.desktop
            DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
    # Where bash-completion loads a command's completion from the first time it is asked for it.
    install(FILES ${PROJECT_SOURCE_DIR}/packaging/linux/tidora.bash
            DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME tidora)
    foreach(size IN LISTS TIDORA_ICON_SIZES)
        install(FILES ${TIDORA_ICON_DIR}/${size}x${size}/apps/tidora.png
                DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
    endforeach()
    # What software centres show of the program, and the licences of what the package carries.
    configure_file(${PROJECT_SOURCE_DIR}/packaging/linux/${TIDORA_APP_ID}.metainfo.xml.in
                   ${PROJECT_BINARY_DIR}/${TIDORA_APP_ID}.metainfo.xml @ONLY)
    install(FILES ${PROJECT_BINARY_DIR}/${TIDORA_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
    install(FILES ${PROJECT_SOURCE_DIR}/packaging/linux/copyright DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/tidora)
    # The manual page and the changelog, compressed without a time stamp as Debian's policy asks.
    foreach(document tidora.1 changelog)
        configure_file(${PROJECT_SOURCE_DIR}/packaging/linux/${document} ${PROJECT_BINARY_DIR}/${document} @ONLY)
        add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/${document}.gz
                           COMMAND gzip -9nf ${PROJECT_BINARY_DIR}/${document} -c > ${PROJECT_BINARY_DIR}/${document}.gz
                           DEPENDS ${PROJECT_BINARY_DIR}/${document})
    endforeach()
    add_custom_target(tidora_documents ALL DEPENDS ${PROJECT_BINARY_DIR}/tidora.1.gz ${PROJECT_BINARY_DIR}/changelog.gz)
    install(FILES ${PROJECT_BINARY_DIR}/tidora.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    install(FILES ${PROJECT_BINARY_DIR}/changelog.gz DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/tidora)
endif()

set(CPACK_PACKAGE_NAME "tidora")
set(CPACK_PACKAGE_VENDOR "Tidora developers")
set(CPACK_PACKAGE_CONTACT "Tidora developers <tidora@users.noreply.github.com>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Tidies one folder at a time")
# Broken into lines as Debian's control files want them, none longer than 80 characters.
set(CPACK_PACKAGE_DESCRIPTION
    "Tidora previews where every loose file of a folder would go (Pictures,\n\
Documents, Videos, Archives, Music, Code or Others, by extension), moves them\n\
on command without ever writing over an existing file, and can sort the\n\
folder by itself every hour, day or week.")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "utils")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
# The run-time dependencies are read off the linked libraries, so the package asks for exactly
# the Qt and QCoro libraries the program was built against.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Qt loads its window-system and database plugins at run time, which the linked libraries do not show,
# and reads the MIME database that rules matching files by content ask.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, libqt6sql6-sqlite, shared-mime-info")
# bash-completion loads the completion the package installs.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-gtk-platformtheme, bash-completion")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
if(APPLE)
    set(CPACK_GENERATOR "DragNDrop")
else()
    set(CPACK_GENERATOR "DEB")
endif()
include(CPack)

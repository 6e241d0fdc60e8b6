# Installing Tidora where a freedesktop desktop finds it, a Debian package through CPack, and an
# application bundle on macOS. Included once the `tidora` executable target exists.
include(GNUInstallDirs)

set(TIDORA_APP_ID "org.tidora.Tidora")
set(TIDORA_LOGO ${PROJECT_SOURCE_DIR}/assets/images/logo.png)

# The icon in every size is drawn from the logo at build time, so that only the logo is kept.
find_package(Qt6 REQUIRED COMPONENTS Gui)
add_executable(tidora_icon_renderer ${PROJECT_SOURCE_DIR}/packaging/icon_renderer.cpp)
target_link_libraries(tidora_icon_renderer PRIVATE Qt6::Gui tidora_warnings)

set(TIDORA_ICON_DIR ${PROJECT_BINARY_DIR}/icons/hicolor)
set(TIDORA_ICON_SIZES 16 24 32 48 64 128 256 512)
set(icon_files "")
foreach(size IN LISTS TIDORA_ICON_SIZES)
    list(APPEND icon_files ${TIDORA_ICON_DIR}/${size}x${size}/apps/tidora.png)
endforeach()
set(icns_argument "")
if(APPLE)
    set(TIDORA_ICNS ${PROJECT_BINARY_DIR}/icons/tidora.icns)
    list(APPEND icon_files ${TIDORA_ICNS})
    set(icns_argument ${TIDORA_ICNS})
endif()
add_custom_command(
    OUTPUT ${icon_files}
    COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen
            $<TARGET_FILE:tidora_icon_renderer> ${TIDORA_LOGO} ${TIDORA_ICON_DIR} ${icns_argument}
    DEPENDS tidora_icon_renderer ${TIDORA_LOGO}
    COMMENT "Drawing the application icon from the logo"
    VERBATIM)
add_custom_target(tidora_icons ALL DEPENDS ${icon_files})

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
    install(FILES ${PROJECT_SOURCE_DIR}/packaging/linux/tidora.desktop
            DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
    foreach(size IN LISTS TIDORA_ICON_SIZES)
        install(FILES ${TIDORA_ICON_DIR}/${size}x${size}/apps/tidora.png
                DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
    endforeach()
endif()

set(CPACK_PACKAGE_NAME "tidora")
set(CPACK_PACKAGE_VENDOR "Tidora developers")
set(CPACK_PACKAGE_CONTACT "Tidora developers <tidora@users.noreply.github.com>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Tidies one folder at a time")
set(CPACK_PACKAGE_DESCRIPTION
    "Tidora previews where every loose file of a folder would go (Pictures, Documents, Videos, \
Archives, Music, Code or Others, by extension), moves them on command without ever writing over \
an existing file, and can sort the folder by itself every hour, day or week.")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "utils")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
# The run-time dependencies are read off the linked libraries, so the package asks for exactly
# the Qt and QCoro libraries the program was built against.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Qt loads its window-system plugins at run time, which the linked libraries do not show.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-gtk-platformtheme")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
if(APPLE)
    set(CPACK_GENERATOR "DragNDrop")
else()
    set(CPACK_GENERATOR "DEB")
endif()
include(CPack)

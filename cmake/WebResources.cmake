# The page's files compiled into both deliverables as one resource table (BinaryData), generated at
# build time from the WebUI folder by JUCE's binary-data generator. JUCE's front-end library is
# copied from the JUCE installation into WebUI/juce (git-ignored) so that the page, the table and
# the page tests all see the same files.

set(MERAXTOR_WEBUI_DIR "${CMAKE_SOURCE_DIR}/WebUI")
set(MERAXTOR_JUCE_JS_DIR "${JUCE_MODULES_DIR}/juce_gui_extra/native/javascript")

# A development copy of the WebUI folder that the editor reads first, so that edited page files show
# without a rebuild. Development builds only.
set(MERAXTOR_WEBUI_DEV_FOLDER "" CACHE PATH
    "Development copy of the WebUI folder served before the embedded page (empty: embedded page only)")

if(MERAXTOR_WEBUI_DEV_FOLDER)
    # Build types compare without regard to case, as CMake itself picks their flags ("release" is a
    # Release build).
    set(_meraxtor_release_configs RELEASE MINSIZEREL RELWITHDEBINFO)
    string(TOUPPER "${CMAKE_BUILD_TYPE}" _meraxtor_build_type)
    if(_meraxtor_build_type IN_LIST _meraxtor_release_configs)
        message(FATAL_ERROR "MERAXTOR_WEBUI_DEV_FOLDER is set in a ${CMAKE_BUILD_TYPE} build. "
                            "Release builds serve the embedded page only: clear the setting "
                            "(-DMERAXTOR_WEBUI_DEV_FOLDER=) or configure a Debug build.")
    endif()
    if(CMAKE_CONFIGURATION_TYPES)
        message(FATAL_ERROR "MERAXTOR_WEBUI_DEV_FOLDER needs a single-configuration generator with "
                            "CMAKE_BUILD_TYPE=Debug, so that no Release build can carry it.")
    endif()
    file(TO_CMAKE_PATH "${MERAXTOR_WEBUI_DEV_FOLDER}" _meraxtor_dev_folder)
    set_property(SOURCE ${CMAKE_SOURCE_DIR}/Source/ResourceProvider.cpp APPEND PROPERTY
        COMPILE_DEFINITIONS "MERAXTOR_WEBUI_DEV_FOLDER=\"${_meraxtor_dev_folder}\"")
endif()

# JUCE's front-end library, next to the page as the page imports it (juce/index.js imports
# ./check_native_interop.js): copied at configure time, so that the page tests find it, and again
# at build time whenever the installation's copy changes or the copy is missing.
foreach(name index.js check_native_interop.js)
    file(COPY "${MERAXTOR_JUCE_JS_DIR}/${name}" DESTINATION "${MERAXTOR_WEBUI_DIR}/juce")
    add_custom_command(OUTPUT "${MERAXTOR_WEBUI_DIR}/juce/${name}"
        COMMAND ${CMAKE_COMMAND} -E copy "${MERAXTOR_JUCE_JS_DIR}/${name}" "${MERAXTOR_WEBUI_DIR}/juce/${name}"
        DEPENDS "${MERAXTOR_JUCE_JS_DIR}/${name}"
        COMMENT "Copying JUCE's ${name} into WebUI/juce"
        VERBATIM)
endforeach()

# The table's files in table order. A file that a later piece of work has not written yet gets an
# empty stand-in of the same name in the build folder, so that the table always has every entry.
set(MERAXTOR_WEB_RESOURCE_FILES
    _shot.html
    merax-ui.css
    fonts/digital-7.ttf
    img/background.jpg
    img/knob.png
    img/logo.png
    img/plate.png
    img/screw.png
    index.html
    juce-bridge.js
    juce/check_native_interop.js
    juce/index.js
    style.css
    ui.js)

set(_meraxtor_web_sources)
set(_meraxtor_placeholder_dir "${CMAKE_BINARY_DIR}/webui-placeholders")
foreach(relative IN LISTS MERAXTOR_WEB_RESOURCE_FILES)
    set(path "${MERAXTOR_WEBUI_DIR}/${relative}")
    if(NOT EXISTS "${path}")
        get_filename_component(name "${relative}" NAME)
        set(path "${_meraxtor_placeholder_dir}/${name}")
        if(NOT EXISTS "${path}")
            file(WRITE "${path}" "")
        endif()
        message(STATUS "WebUI/${relative} does not exist yet: the resource table holds an empty ${name}")
    endif()
    list(APPEND _meraxtor_web_sources "${path}")
endforeach()

# A file added to one of the folders changes its time stamp: configure again to pick it up.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
    "${MERAXTOR_WEBUI_DIR}" "${MERAXTOR_WEBUI_DIR}/img" "${MERAXTOR_WEBUI_DIR}/fonts")

juce_add_binary_data(MeraxtorWebResources
    NAMESPACE BinaryData
    HEADER_NAME BinaryData.h
    SOURCES ${_meraxtor_web_sources})

target_link_libraries(Meraxtor PRIVATE MeraxtorWebResources)
target_include_directories(MeraxtorUsage SYSTEM INTERFACE
    $<TARGET_PROPERTY:MeraxtorWebResources,INTERFACE_INCLUDE_DIRECTORIES>)

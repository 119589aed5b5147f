# JUCE 8 comes from the prefix that scripts/setup.sh installs into.
set(MERAXTOR_DEPS_PREFIX "/opt/meraxtor-deps" CACHE PATH "Where scripts/setup.sh installs JUCE and the VST3 validator")
list(APPEND CMAKE_PREFIX_PATH "${MERAXTOR_DEPS_PREFIX}/juce-8.0.6")
find_package(JUCE 8.0.6 CONFIG REQUIRED)
find_package(PkgConfig REQUIRED)

# The Debian-patched JUCE uses the system's image libraries but does not link them. (Its FLAC and
# Ogg Vorbis codecs would be the system's too; the plug-in builds without them, see Plugin.cmake.)
pkg_check_modules(MERAXTOR_IMAGES REQUIRED IMPORTED_TARGET libpng libjpeg)
target_link_libraries(juce_graphics INTERFACE PkgConfig::MERAXTOR_IMAGES)

# JUCE's own headers are system headers for us, so our strict warnings stay on our code.
get_target_property(_juce_core_includes juce::juce_core INTERFACE_INCLUDE_DIRECTORIES)
set(MERAXTOR_JUCE_INCLUDES ${_juce_core_includes})

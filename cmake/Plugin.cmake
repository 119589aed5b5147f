# The plug-in. juce_add_plugin's shared-code target `Meraxtor` is the one static library that holds
# our sources and the compiled JUCE modules; the VST3 and Standalone wrappers, the tests and the
# benchmarks all link it, so nothing compiles twice.
juce_add_plugin(Meraxtor
    PRODUCT_NAME "Meraxtor"
    COMPANY_NAME "Norvane Sela"
    BUNDLE_ID com.norvanesela.meraxtor
    VERSION 0.4.5
    PLUGIN_MANUFACTURER_CODE Nrvs
    PLUGIN_CODE Mrxt
    FORMATS VST3 Standalone
    VST3_CATEGORIES Fx
    IS_SYNTH FALSE
    NEEDS_MIDI_INPUT FALSE
    NEEDS_MIDI_OUTPUT FALSE
    IS_MIDI_EFFECT FALSE
    EDITOR_WANTS_KEYBOARD_FOCUS TRUE
    COPY_PLUGIN_AFTER_BUILD FALSE
    NEEDS_WEB_BROWSER TRUE
    NEEDS_CURL TRUE)

file(GLOB MERAXTOR_SOURCES CONFIGURE_DEPENDS
    ${CMAKE_SOURCE_DIR}/Source/*.cpp
    ${CMAKE_SOURCE_DIR}/Source/DSP/*.cpp)
file(GLOB MERAXTOR_HEADERS CONFIGURE_DEPENDS
    ${CMAKE_SOURCE_DIR}/Source/*.h
    ${CMAKE_SOURCE_DIR}/Source/DSP/*.h)
target_sources(Meraxtor PRIVATE ${MERAXTOR_SOURCES} ${MERAXTOR_HEADERS})
meraxtor_strict_sources(${MERAXTOR_SOURCES})

# The clipper's vector passes (Highway: one copy per instruction set, chosen at run time). They
# must round as the per-sample form does: no contraction of a multiply and an add into one.
# XML from outside (state blobs, preset files) is read with expat, the system's shared library,
# which every desktop has.
pkg_check_modules(MERAXTOR_EXPAT REQUIRED IMPORTED_TARGET expat)
set_property(SOURCE ${CMAKE_SOURCE_DIR}/Source/DSP/ClipperKernels.cpp APPEND PROPERTY COMPILE_OPTIONS -ffp-contract=off)
meraxtor_juce_system_includes(Meraxtor)

target_include_directories(Meraxtor PUBLIC ${CMAKE_SOURCE_DIR}/Source ${CMAKE_SOURCE_DIR}/Source/DSP)

# No audio files are read or written, so JUCE's FLAC and Ogg Vorbis codecs stay out: the bundle then
# needs no libFLAC (whose FLAC 1.4 older systems lack) and no libvorbis or libogg.
target_compile_definitions(Meraxtor PUBLIC
    JUCE_USE_FLAC=0
    JUCE_USE_OGGVORBIS=0
    JUCE_WEB_BROWSER=1
    JUCE_USE_CURL=1
    JUCE_USE_WIN_WEBVIEW2_WITH_STATIC_LINKING=1
    JUCE_VST3_CAN_REPLACE_VST2=0
    JUCE_REPORT_APP_USAGE=0
    JUCE_MODAL_LOOPS_PERMITTED=1
    JUCE_STRICT_REFCOUNTEDPOINTER=1)

target_link_libraries(Meraxtor
    PRIVATE
        juce::juce_audio_utils
        juce::juce_dsp
        juce::juce_gui_extra
        MeraxtorHighway
        PkgConfig::MERAXTOR_EXPAT)

# JUCE's recommended flags set -O3 after ours; sanitizer builds keep their own optimisation level.
if(NOT MERAXTOR_SANITIZE)
    target_link_libraries(Meraxtor PUBLIC juce::juce_recommended_config_flags)
endif()

# Consumers of the shared code (tests, benchmarks) compile our headers with exactly the JUCE
# configuration the library was built with.
add_library(MeraxtorUsage INTERFACE)
target_compile_definitions(MeraxtorUsage INTERFACE $<TARGET_PROPERTY:Meraxtor,COMPILE_DEFINITIONS>)
target_include_directories(MeraxtorUsage SYSTEM INTERFACE $<TARGET_PROPERTY:Meraxtor,INCLUDE_DIRECTORIES>)
target_link_libraries(MeraxtorUsage INTERFACE Meraxtor)

set(MERAXTOR_ARTEFACTS_DIR "${CMAKE_BINARY_DIR}/Meraxtor_artefacts/$<CONFIG>")

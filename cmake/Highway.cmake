# Highway, the vector library of the clipper's fast passes, compiled into the plug-in from the
# source that scripts/setup.sh unpacks (Debian's package, with its patches): its headers and the
# few sources it needs at link time (the choice of instruction set at run time, its abort and
# print helpers) come from one version, and are built here with this build's compiler and
# sanitizer flags into a static library whose symbols stay hidden inside the module. The bundle
# therefore needs no libhwy on the user's machine.
set(MERAXTOR_HWY_SOURCE "${MERAXTOR_DEPS_PREFIX}/highway-1.0.3")
if(NOT EXISTS "${MERAXTOR_HWY_SOURCE}/.meraxtor-complete")
    message(FATAL_ERROR "Highway's source is missing from ${MERAXTOR_HWY_SOURCE}: run scripts/setup.sh")
endif()

add_library(MeraxtorHighway STATIC
    ${MERAXTOR_HWY_SOURCE}/hwy/targets.cc
    ${MERAXTOR_HWY_SOURCE}/hwy/per_target.cc
    ${MERAXTOR_HWY_SOURCE}/hwy/print.cc
    ${MERAXTOR_HWY_SOURCE}/hwy/aligned_allocator.cc)
set_target_properties(MeraxtorHighway PROPERTIES
    POSITION_INDEPENDENT_CODE ON
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
# Without HWY_SHARED_DEFINE (which Debian's libhwy.pc adds) Highway marks nothing for export.
# Its own warnings are not ours to fix.
target_compile_options(MeraxtorHighway PRIVATE -w)
# The headers come before the system's folders, so a libhwy-dev installed beside stays unused.
target_include_directories(MeraxtorHighway SYSTEM PUBLIC ${MERAXTOR_HWY_SOURCE})

set(MERAXTOR_WARNINGS -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wcast-align -Wunused
                      -Woverloaded-virtual -Wnull-dereference -Wdouble-promotion -Wformat=2 -Werror)

# Strict warnings for our own source files only; JUCE's module sources in the same target keep theirs.
function(meraxtor_strict_sources)
    set_source_files_properties(${ARGN} PROPERTIES COMPILE_OPTIONS "${MERAXTOR_WARNINGS}")
endfunction()

# Marks JUCE's module folder as a system include folder for a target of ours.
function(meraxtor_juce_system_includes target)
    target_include_directories(${target} SYSTEM PRIVATE ${MERAXTOR_JUCE_INCLUDES})
endfunction()

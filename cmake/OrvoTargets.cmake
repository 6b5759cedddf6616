# Warning flags for the project's own code (not for JUCE's sources), any warning an error.
add_library(orvo_warnings INTERFACE)
target_compile_options(orvo_warnings INTERFACE -Wall -Wextra -Wshadow -Wno-missing-field-initializers -Werror)

# orvo_add_plugin(<Name> CODE <4 chars> CATEGORIES <list> [FILE_VERSION x.y.z])
# One VST 3 deliverable: the plug-in class in plugins/<Name>/ hosted by the shared framework.
function(orvo_add_plugin name)
    cmake_parse_arguments(ARG "" "CODE;FILE_VERSION" "CATEGORIES" ${ARGN})
    juce_add_plugin(${name}
        PRODUCT_NAME ${name}
        COMPANY_NAME Orvo
        PLUGIN_MANUFACTURER_CODE Orvo
        PLUGIN_CODE ${ARG_CODE}
        VERSION ${PROJECT_VERSION}
        FORMATS VST3
        VST3_CATEGORIES ${ARG_CATEGORIES}
        IS_SYNTH FALSE
        NEEDS_MIDI_INPUT FALSE
        NEEDS_MIDI_OUTPUT FALSE
        IS_MIDI_EFFECT FALSE
        EDITOR_WANTS_KEYBOARD_FOCUS FALSE
        COPY_PLUGIN_AFTER_BUILD FALSE)
    target_sources(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/${name}/Entry.cpp)
    target_compile_definitions(${name} PUBLIC
        JUCE_VST3_CAN_REPLACE_VST2=0
        kVstVersionString="VST 3.8.0"
        ORVO_FILE_VERSION="${ARG_FILE_VERSION}")
    target_link_libraries(${name} PRIVATE orvo_plugins orvo_warnings)
    set_target_properties(${name} PROPERTIES
        C_VISIBILITY_PRESET hidden
        CXX_VISIBILITY_PRESET hidden
        VISIBILITY_INLINES_HIDDEN TRUE)
    if(WIN32)
        orvo_windows_plugin(${name} "${ARG_FILE_VERSION}")
    endif()
    if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
        target_link_options(${name}_VST3 PRIVATE "-Wl,--version-script=${PROJECT_SOURCE_DIR}/cmake/vst3-exports.map")
    endif()
    set_property(GLOBAL APPEND PROPERTY ORVO_PLUGINS ${name})
endfunction()

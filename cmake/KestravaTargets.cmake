# Compile settings shared by every target of the project, carried by an interface target.
add_library(kestrava_options INTERFACE)
target_compile_features(kestrava_options INTERFACE cxx_std_17)
# No fused multiply-add: results stay the same to the last digit on every machine.
target_compile_options(kestrava_options INTERFACE -Wall -Wextra -ffp-contract=off)
if(KESTRAVA_SANITIZE)
  target_compile_options(kestrava_options INTERFACE
    -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  target_link_options(kestrava_options INTERFACE -fsanitize=address,undefined)
endif()

# Hidden symbols by default; only what is marked for export leaves a shared library.
function(kestrava_hide_symbols target)
  set_target_properties(${target} PROPERTIES
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    POSITION_INDEPENDENT_CODE ON)
endfunction()

# Restricts a shared library's dynamic symbols to those named in a linker version script.
function(kestrava_export_map target map_file)
  target_link_options(${target} PRIVATE "LINKER:--version-script=${map_file}")
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${map_file})
endfunction()

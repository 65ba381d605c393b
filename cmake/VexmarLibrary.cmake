# How libvexmar is compiled and linked, for the host build (CMakeLists.txt) and the cross builds
# (cross/CMakeLists.txt) alike, so that every target gets the same library.
#
# Including this file sets, for the including directory, the language level of all its C++
# targets and the default build type; vexmar_library_flags() then gives the library target its
# own flags.

set(CMAKE_CXX_STANDARD 17)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
if(NOT CMAKE_BUILD_TYPE)
  set(CMAKE_BUILD_TYPE RelWithDebInfo)
endif()

# The project's warnings, for the library and every native program built beside it
# (vexmar_warnings), and javac's flags, for every jar of the project (vexmar_add_jar, and the
# cross builds' javac run).
set(VEXMAR_WARNINGS -Wall -Wextra -Wshadow -Werror)
set(VEXMAR_JAVAC_FLAGS -Xlint:all -Werror --release 17)

# vexmar_warnings(<target>...): the project's warnings for native targets other than the library.
function(vexmar_warnings)
  foreach(target ${ARGN})
    target_compile_options(${target} PRIVATE ${VEXMAR_WARNINGS})
  endforeach()
endfunction()

# vexmar_add_jar(<add_jar arguments>): add_jar (UseJava) with the project's javac flags.
macro(vexmar_add_jar)
  set(CMAKE_JAVA_COMPILE_FLAGS ${VEXMAR_JAVAC_FLAGS})
  add_jar(${ARGN})
  unset(CMAKE_JAVA_COMPILE_FLAGS)
endmacro()

# vexmar_library_flags(<target> [SELF_CONTAINED])
#
# <target> is the SHARED library built from src/vexmar.cpp. It is placed at the top of the build
# tree, where the tests and the launchers look for it.
#
# SELF_CONTAINED, for a target that links a static Oniguruma: libgcc and libstdc++ (and on
# Windows winpthread) are linked in too, so the library needs neither libonig nor a matching C++
# runtime where it is loaded.
function(vexmar_library_flags target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "SELF_CONTAINED" "" "")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "vexmar_library_flags: unknown arguments ${arg_UNPARSED_ARGUMENTS}")
  endif()
  get_filename_component(map ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../src/vexmar.map ABSOLUTE)

  # Errors reach Java as pending Java exceptions (a C++ one must not unwind through the JVM's
  # frames), and nothing needs typeid or dynamic_cast.
  target_compile_options(${target} PRIVATE ${VEXMAR_WARNINGS} -fno-exceptions -fno-rtti)
  set_target_properties(${target} PROPERTIES
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})

  if(WIN32)
    # The JVM loads vexmar.dll. HotSpot on 32-bit Windows looks up _Name@N or Name; --kill-at
    # exports the plain Name. Self-contained, everything but the system DLLs is linked in, so
    # vexmar.dll loads on its own.
    set_target_properties(${target} PROPERTIES PREFIX "" IMPORT_PREFIX "" OUTPUT_NAME vexmar)
    set(runtime)
    if(arg_SELF_CONTAINED)
      set(runtime -static -static-libgcc -static-libstdc++)
    endif()
    target_link_options(${target} PRIVATE -Wl,--kill-at ${runtime} -Wl,--no-undefined)
  elseif(APPLE)
    # Mach-O has no version scripts: the map's global names, with the leading underscore of C
    # names there, as an exported symbols list. Self-contained, the toolchain links libc++
    # statically (Zig's does: cross/toolchains/zig-common.cmake).
    file(READ ${map} text)
    string(REGEX MATCH "global:([^}]*)local:" _ "${text}")
    string(REGEX MATCHALL "[A-Za-z0-9_*]+" names "${CMAKE_MATCH_1}")
    list(TRANSFORM names PREPEND _)
    list(JOIN names "\n" names)
    set(exports ${CMAKE_CURRENT_BINARY_DIR}/vexmar.exports)
    file(WRITE ${exports} "${names}\n")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${map})
    target_link_options(${target} PRIVATE -Wl,-exported_symbols_list,${exports} -Wl,-undefined,error)
  else()
    # Only JNI_OnLoad, JNI_OnUnload and Java_vexmar_* leave the library. Self-contained, the
    # static Oniguruma and libstdc++ stay inside it and export nothing.
    set_target_properties(${target} PROPERTIES LINK_DEPENDS ${map})
    set(runtime)
    if(arg_SELF_CONTAINED)
      set(runtime -Wl,--exclude-libs,ALL -static-libgcc -static-libstdc++)
    endif()
    target_link_options(${target} PRIVATE
      -Wl,--version-script=${map} ${runtime} -Wl,--no-undefined -Wl,-z,defs)
  endif()
endfunction()

# ---- Reproducible output ----
# Two builds of one commit in different folders give the same bytes: the debug information and
# __FILE__ name the source tree as "." and the build tree as "build" (the build tree is mapped
# last, so that it wins when it lies inside the source tree). With GCC's linkers, the ELF build id
# is the SHA-1 of the linked bytes and the PE linker writes no time stamp (the DLL's automatic
# image base is a hash of the output's name, which the link gives relative to the build folder);
# LLVM's linkers (the Zig toolchains) need nothing: their ids and stamps come from the content.
get_filename_component(_vexmar_source_root ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)
add_compile_options(-ffile-prefix-map=${_vexmar_source_root}=. -ffile-prefix-map=${CMAKE_BINARY_DIR}=build)
if(CMAKE_CXX_COMPILER_ID STREQUAL GNU)
  if(WIN32)
    add_link_options(-Wl,--no-insert-timestamp)
  else()
    add_link_options(-Wl,--build-id=sha1)
  endif()
endif()
unset(_vexmar_source_root)
# ---- end of reproducible output ----

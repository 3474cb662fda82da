# boxdeck_debian_hardening(): the hardening Debian builds its packages with, for the
# targets of the calling folder: fortified libc calls, the stack protector, format checks,
# relocations read-only and bound at start. Taken from dpkg-buildflags with every feature
# on; only those flags, so the build type keeps its own -O and -g. Sanitizer and Debug
# builds go without (fortification needs optimisation).
function(boxdeck_debian_hardening)
  if(BOXDECK_SANITIZE OR CMAKE_BUILD_TYPE STREQUAL "Debug")
    return()
  endif()
  find_program(DPKG_BUILDFLAGS dpkg-buildflags)
  if(NOT DPKG_BUILDFLAGS)
    message(STATUS "dpkg-buildflags not found: the programs are built without Debian's hardening")
    return()
  endif()
  set(compile "")
  set(link "")
  foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
    execute_process(
      COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all ${DPKG_BUILDFLAGS} --get ${kind}
      OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE)
    separate_arguments(flags UNIX_COMMAND "${flags}")
    foreach(flag IN LISTS flags)
      if(flag MATCHES "^-D_FORTIFY_SOURCE|^-fstack-protector|^-fstack-clash-protection|^-fcf-protection|^-Wformat|^-Werror=format-security")
        list(APPEND compile ${flag})
      elseif(flag MATCHES "^-Wl,-z,")
        list(APPEND link ${flag})
      endif()
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES compile)
  add_compile_options(${compile})
  add_link_options(${link})
endfunction()

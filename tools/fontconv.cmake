# fontconv: the receiver menu font from Liberation Sans; the build writes
# packages/vorn_arial.fnt into the build tree for the receiver packages.
find_package(Freetype REQUIRED)
find_package(CLI11 CONFIG REQUIRED)
add_executable(fontconv ${CMAKE_CURRENT_LIST_DIR}/fontconv.cpp)
target_link_libraries(fontconv PRIVATE Freetype::Freetype CLI11::CLI11)

set(BOXDECK_MENU_TTF /usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf
    CACHE FILEPATH "TrueType font rendered into the receiver menu font")
set(BOXDECK_MENU_FONT ${CMAKE_BINARY_DIR}/packages/vorn_arial.fnt)
add_custom_command(OUTPUT ${BOXDECK_MENU_FONT}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packages
  COMMAND fontconv --font ${BOXDECK_MENU_TTF} --size 18 --out ${BOXDECK_MENU_FONT}
  DEPENDS fontconv ${BOXDECK_MENU_TTF}
  COMMENT "Rendering the receiver menu font")
add_custom_target(vorn_arial_font ALL DEPENDS ${BOXDECK_MENU_FONT})

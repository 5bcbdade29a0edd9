# The console's built-in font is laid out at build time from a Debian font
# (fonts-dejavu-core) by tools/romfont/romfontbake into a source of the sdk
# library, registered through BRASH_GENERATED_sdk.
find_package(Freetype REQUIRED)
set(BRASH_ROM_FONT /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf)
find_package(PNG REQUIRED)
# It writes through the bakers' all-or-nothing output; the rest of their kit
# stands on the sdk this font is made for.
add_executable(romfontbake ${PROJECT_SOURCE_DIR}/tools/romfont/romfontbake.cpp
                           ${PROJECT_SOURCE_DIR}/tools/kit/ToolFiles.cpp)
target_include_directories(romfontbake PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(romfontbake PRIVATE Freetype::Freetype PNG::PNG)
set(rom_font_source ${PROJECT_BINARY_DIR}/generated/OSFontSheet.cpp)
add_custom_command(OUTPUT ${rom_font_source}
                   COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/generated
                   COMMAND romfontbake ${BRASH_ROM_FONT} ${rom_font_source}
                   DEPENDS romfontbake ${BRASH_ROM_FONT}
                   COMMENT "Laying out the built-in font"
                   # Each argument reaches the command whole, quoted for the
                   # build tool's shell: a checkout's path may hold spaces,
                   # quotes or any letter.
                   VERBATIM)
set(BRASH_GENERATED_sdk ${rom_font_source})

# The program's icon for Windows, made at build time from resources/fathomer.svg
# (Qt's svg module is not built for Windows): rsvg-convert draws it at each
# size Windows asks for, icotool packs the drawings into fathomer.ico, and a
# resource script gives it to fathomer.exe as IDI_ICON1. Explorer shows the
# file's first icon; Qt's windows take IDI_ICON1 as their class icon, so the
# window and its task-bar button have it too.
find_program(FATHOMER_RSVG_CONVERT rsvg-convert REQUIRED)
find_program(FATHOMER_ICOTOOL icotool REQUIRED)

set(fathomer_icon_dir ${CMAKE_BINARY_DIR}/icon)
set(fathomer_icon ${fathomer_icon_dir}/fathomer.ico)
set(fathomer_icon_drawings)
set(fathomer_icon_commands)
foreach(size 16 20 24 32 40 48 64 256)
    set(drawing ${fathomer_icon_dir}/fathomer-${size}.png)
    list(APPEND fathomer_icon_commands COMMAND ${FATHOMER_RSVG_CONVERT} -w ${size} -h ${size}
         -o ${drawing} ${CMAKE_SOURCE_DIR}/resources/fathomer.svg)
    # The largest is kept as PNG inside the icon, as Windows' own are.
    if(size EQUAL 256)
        list(APPEND fathomer_icon_drawings -r ${drawing})
    else()
        list(APPEND fathomer_icon_drawings ${drawing})
    endif()
endforeach()
add_custom_command(OUTPUT ${fathomer_icon}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${fathomer_icon_dir}
    ${fathomer_icon_commands}
    COMMAND ${FATHOMER_ICOTOOL} -c -o ${fathomer_icon} ${fathomer_icon_drawings}
    DEPENDS ${CMAKE_SOURCE_DIR}/resources/fathomer.svg
    COMMENT "Drawing fathomer.ico from resources/fathomer.svg" VERBATIM)

file(WRITE ${fathomer_icon_dir}/fathomer.rc "IDI_ICON1 ICON \"${fathomer_icon}\"\n")
target_sources(fathomer PRIVATE ${fathomer_icon_dir}/fathomer.rc)
set_source_files_properties(${fathomer_icon_dir}/fathomer.rc PROPERTIES
    OBJECT_DEPENDS ${fathomer_icon})
